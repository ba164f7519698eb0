// The page's one bridge, chosen when the script loads: the service bridge when the
// page was started for the service program, else the desktop shell's.
import { desktopBridge } from './desktop.ts';
import { serviceBridge } from './service.ts';
import type { Bridge } from './types.ts';

export type { Bridge, Unlisten } from './types.ts';
export { errorText } from './types.ts';
export { desktopBridge } from './desktop.ts';
export {
  serviceBridge,
  type ServiceEnvironment,
  RECONNECT_FIRST_MS,
  RECONNECT_MAX_MS,
} from './service.ts';

export function selectBridge(global: Window & typeof globalThis): Bridge {
  if (global.__TAVORI_SHELL__ === 'service') {
    return serviceBridge({
      location: global.location,
      fetch: global.fetch.bind(global),
      WebSocket: global.WebSocket,
      open: (url, target, features) => global.open(url, target, features),
      setTimeout: (callback, ms) => global.setTimeout(callback, ms),
    });
  }
  return desktopBridge();
}

export const shell: Bridge = selectBridge(window);
