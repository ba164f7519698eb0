import { errorText, type Bridge, type Unlisten } from './types.ts';

export const RECONNECT_FIRST_MS = 500;
export const RECONNECT_MAX_MS = 5000;

// What the service bridge needs of the browser, so that tests can hand in fakes.
export interface ServiceEnvironment {
  location: { protocol: string; host: string; origin: string };
  fetch: typeof fetch;
  WebSocket: { new (url: string): WebSocket; readonly CONNECTING: number; readonly OPEN: number };
  open(url: string, target: string, features: string): unknown;
  setTimeout(callback: () => void, ms: number): unknown;
}

type Handler = (payload: unknown) => void;

// Commands answered by the page itself under the service bridge.
function answeredInPage(
  env: ServiceEnvironment,
  command: string,
  args: Record<string, unknown>,
): Promise<unknown> | undefined {
  if (command === 'show_main_window') return Promise.resolve(null);
  if (command === 'open_url') {
    const url = args.url;
    if (typeof url !== 'string' || !(url.startsWith('http://') || url.startsWith('https://')))
      return Promise.reject('only http(s) URLs are allowed');
    env.open(url, '_blank', 'noopener,noreferrer');
    return Promise.resolve(null);
  }
  return undefined;
}

async function post(
  env: ServiceEnvironment,
  command: string,
  args: Record<string, unknown>,
): Promise<unknown> {
  const reply = await env.fetch(`${env.location.origin}/api/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd: command, args }),
  });
  if (reply.status < 200 || reply.status > 299) throw `${command}: HTTP ${reply.status}`;
  const body: unknown = await reply.json();
  if (typeof body !== 'object' || body === null) throw `${command} failed`;
  const answer = body as { ok?: unknown; value?: unknown; error?: unknown };
  if (answer.ok === false)
    throw typeof answer.error === 'string' ? answer.error : `${command} failed`;
  return answer.value;
}

// The event socket: opened on demand, reopened after every close with a delay that
// doubles up to its cap and starts over once a connection opens.
function eventSocket(env: ServiceEnvironment) {
  const handlers = new Map<string, Set<Handler>>();
  let socket: WebSocket | undefined;
  let delay = RECONNECT_FIRST_MS;
  let reconnectPending = false;

  const url = () =>
    `${env.location.protocol === 'https:' ? 'wss' : 'ws'}://${env.location.host}/api/events`;

  function deliver(data: unknown) {
    let message: { event?: unknown; payload?: unknown };
    try {
      message = JSON.parse(String(data));
    } catch {
      return;
    }
    if (typeof message !== 'object' || message === null || typeof message.event !== 'string')
      return;
    for (const handler of [...(handlers.get(message.event) ?? [])]) {
      try {
        handler(message.payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function scheduleReconnect() {
    const wait = delay;
    delay = Math.min(delay * 2, RECONNECT_MAX_MS);
    reconnectPending = true;
    env.setTimeout(() => {
      reconnectPending = false;
      connect();
    }, wait);
  }

  function connect() {
    const state = socket?.readyState;
    if (state === env.WebSocket.CONNECTING || state === env.WebSocket.OPEN) return;
    const ws = new env.WebSocket(url());
    socket = ws;
    ws.onopen = () => {
      delay = RECONNECT_FIRST_MS;
    };
    ws.onmessage = (event) => deliver(event.data);
    ws.onerror = () => ws.close();
    ws.onclose = () => {
      // Only the current socket reconnects, and only once per close.
      if (ws === socket && !reconnectPending) scheduleReconnect();
    };
  }

  return {
    listen(event: string, handler: Handler): Unlisten {
      let forEvent = handlers.get(event);
      if (!forEvent) handlers.set(event, (forEvent = new Set()));
      forEvent.add(handler);
      connect();
      return () => {
        forEvent.delete(handler);
      };
    },
  };
}

export function serviceBridge(env: ServiceEnvironment): Bridge {
  const events = eventSocket(env);
  return {
    isDesktop: false,
    invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      const inPage = answeredInPage(env, command, args);
      const result = inPage ?? post(env, command, args);
      return result.catch((error: unknown) => {
        throw errorText(error);
      }) as Promise<T>;
    },
    listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
      return Promise.resolve(events.listen(event, handler as Handler));
    },
  };
}
