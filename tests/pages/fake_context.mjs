// A 2D context double that records every call and property assignment in
// order, so tests can check what a layer draws and in which state.

export function createFakeContext({ width = 800, height = 600, charWidth = 10 } = {}) {
  const log = [];
  const stack = [];
  const props = {};
  const target = {
    canvas: { width, height },
    log,
    measureText: (text) => ({ width: String(text).length * charWidth }),
    createRadialGradient: (...args) => {
      const gradient = { kind: 'radial', args, stops: [] };
      gradient.addColorStop = (offset, color) => gradient.stops.push([offset, color]);
      return gradient;
    },
    save: () => {
      log.push(['save']);
      stack.push({ ...props });
    },
    restore: () => {
      log.push(['restore']);
      const saved = stack.pop();
      if (saved) {
        for (const key of Object.keys(props)) delete props[key];
        Object.assign(props, saved);
      }
    },
    depth: () => stack.length,
    // The property values in force at each call of the named method.
    statesAt: (name) => log.filter((e) => e[0] === name).map((e) => e.state),
    calls: (name) => log.filter((e) => e[0] === name),
  };
  return new Proxy(target, {
    get(obj, key) {
      if (key in obj) return obj[key];
      if (key in props) return props[key];
      if (typeof key === 'symbol') return undefined;
      return (...args) => {
        const entry = [key, ...args];
        entry.state = { ...props };
        log.push(entry);
      };
    },
    set(obj, key, value) {
      props[key] = value;
      log.push(['set', key, value]);
      return true;
    },
  });
}
