// The only module of the overlay that talks to the host bridge.

import { hostBridge } from '../bridge/host_bridge.js';

// The events, in the order the page subscribes to them at start.
export const HOST_EVENTS = [
  'mouse-update',
  'keys-pressed',
  'toggle-spotlight',
  'annotation-mode',
  'clear-annotations',
  'paint-mode',
];

// handlers maps each event name to a function of the parsed payload. Without
// the bridge (the page opened outside the program) nothing is subscribed.
export function subscribeHostEvents(handlers) {
  const { listen } = hostBridge();
  if (!listen) {
    console.warn('host bridge missing: the overlay receives no host events');
    return;
  }
  for (const name of HOST_EVENTS) {
    try {
      Promise.resolve(listen(name, handlers[name])).catch((err) => {
        console.error(`listen ${name} failed:`, err);
      });
    } catch (err) {
      console.error(`listen ${name} failed:`, err);
    }
  }
}
