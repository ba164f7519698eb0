// The two remote-control servers' settings as the Configuration panel shows them:
// read from the native side at the panel's opening until one read has succeeded,
// and afterwards what the panel last sent. Every change is sent at once, and only
// once the stored values are known: a change made before would send the defaults
// over the stored port and token.
import {
  getUdpSettings,
  getWsApiSettings,
  setUdpSettings,
  setWsApiSettings,
  wsApiStatus,
  type UdpSettings,
  type WsApiSettings,
} from '../api/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { errorText } from '../shell/index.ts';
import { pushToast, TOAST_DEFAULT_MS } from '../toast/index.ts';
import { wholeNumberIn } from './whole.ts';

export const PORT_MIN = 1;
export const PORT_MAX = 65535;
// A refused server change stays on screen long enough to read the native reason.
export const SERVER_ERROR_TOAST_MS = 8000;

export type ApiState = 'running' | 'error' | 'disabled';

// "unread" before the first read and after a failed one, "reading" while one runs,
// "read" once the stored values are shown.
export type ServersRead = 'unread' | 'reading' | 'read';

export const servers = $state({
  udpPort: 9257,
  udpEnabled: true,
  apiPort: 9258,
  apiEnabled: false,
  faderMaxPlus10Db: false,
  token: '',
  read: 'unread' as ServersRead,
  // The control API's state as "ws_api_status" last reported it.
  running: false,
  error: '',
});

export function apiState(): ApiState {
  if (!servers.apiEnabled) return 'disabled';
  return servers.running ? 'running' : 'error';
}

// A failing status request leaves the badge as it was.
async function refreshApiStatus(): Promise<void> {
  try {
    const status = await wsApiStatus();
    servers.running = status.running;
    servers.error = status.error;
  } catch {
    // Nothing newer to show.
  }
}

const isPort = (value: unknown): boolean =>
  Number.isInteger(value) && (value as number) >= 0 && (value as number) <= PORT_MAX;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null;

function isUdpSettings(value: unknown): value is UdpSettings {
  return isRecord(value) && isPort(value.port) && typeof value.enabled === 'boolean';
}

function isWsApiSettings(value: unknown): value is WsApiSettings {
  return (
    isRecord(value) &&
    isUdpSettings(value) &&
    typeof value.faderMaxPlus10Db === 'boolean' &&
    typeof value.token === 'string'
  );
}

// A null or malformed answer is a failed read like a refusal.
async function readBoth(): Promise<[UdpSettings, WsApiSettings]> {
  const [udp, api] = await Promise.all([getUdpSettings(), getWsApiSettings()]);
  if (!isUdpSettings(udp)) throw new Error(`unreadable UDP settings: ${JSON.stringify(udp)}`);
  if (!isWsApiSettings(api))
    throw new Error(`unreadable control API settings: ${JSON.stringify(api)}`);
  return [udp, api];
}

// Asked at each opening until a read succeeds; the fields stay disabled until then.
export async function loadServerSettings(): Promise<void> {
  if (servers.read !== 'unread') return;
  servers.read = 'reading';
  let udp: UdpSettings;
  let api: WsApiSettings;
  try {
    [udp, api] = await readBoth();
  } catch (error) {
    servers.read = 'unread';
    console.warn('remote-control settings failed to load', error);
    return;
  }
  Object.assign(servers, {
    udpPort: udp.port,
    udpEnabled: udp.enabled,
    apiPort: api.port,
    apiEnabled: api.enabled,
    faderMaxPlus10Db: api.faderMaxPlus10Db,
    token: api.token,
    read: 'read',
  });
  await refreshApiStatus();
}

const showRefusal = (error: unknown) =>
  pushToast(errorText(error), 'error', SERVER_ERROR_TOAST_MS);

// The shown values stay as set when the native side refuses them.
export async function applyUdp(patch: Partial<UdpSettings>): Promise<void> {
  if (servers.read !== 'read') return;
  Object.assign(servers, {
    udpPort: patch.port ?? servers.udpPort,
    udpEnabled: patch.enabled ?? servers.udpEnabled,
  });
  try {
    await setUdpSettings({ port: servers.udpPort, enabled: servers.udpEnabled });
  } catch (error) {
    showRefusal(error);
  }
}

// Whatever the answer, the badge then follows the API's real state.
export async function applyApi(patch: Partial<WsApiSettings>): Promise<void> {
  if (servers.read !== 'read') return;
  Object.assign(servers, {
    apiPort: patch.port ?? servers.apiPort,
    apiEnabled: patch.enabled ?? servers.apiEnabled,
    faderMaxPlus10Db: patch.faderMaxPlus10Db ?? servers.faderMaxPlus10Db,
    token: (patch.token ?? servers.token).trim(),
  });
  try {
    await setWsApiSettings({
      port: servers.apiPort,
      enabled: servers.apiEnabled,
      faderMaxPlus10Db: servers.faderMaxPlus10Db,
      token: servers.token,
    });
  } catch (error) {
    showRefusal(error);
  }
  await refreshApiStatus();
}

// A committed token field, sent trimmed.
export function commitToken(text: string): void {
  void applyApi({ token: text });
}

// A committed port field: a whole number from 1 to 65535 is applied; anything else
// is refused with a toast and nothing is sent. Answers whether it was applied.
export function commitPort(text: string, apply: (port: number) => void): boolean {
  const port = wholeNumberIn(text, PORT_MIN, PORT_MAX);
  if (port === undefined) {
    pushToast(translate('config.portInvalid'), 'error', TOAST_DEFAULT_MS);
    return false;
  }
  apply(port);
  return true;
}
