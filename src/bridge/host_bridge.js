// The one way a page reaches the host bridge (`window.glowdeck`, injected by
// the host into its own pages). Each member is null when the page runs
// without it (opened outside the program).

export function hostBridge() {
  const bridge = globalThis.glowdeck;
  const method = (name) => (typeof bridge?.[name] === 'function' ? bridge[name].bind(bridge) : null);
  return { invoke: method('invoke'), listen: method('listen'), currentWindow: method('currentWindow') };
}
