// The two remote-control servers' settings as the Configuration panel shows them:
// read from the native side once per page life, at the panel's first opening, and
// afterwards what the panel last sent. Every change is sent at once.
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

export const servers = $state({
  udpPort: 9257,
  udpEnabled: true,
  apiPort: 9258,
  apiEnabled: false,
  faderMaxPlus10Db: false,
  token: '',
  loaded: false,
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

// Asked once: after a failure the fields keep their defaults for the page's life.
export async function loadServerSettings(): Promise<void> {
  if (servers.loaded) return;
  servers.loaded = true;
  let udp: UdpSettings;
  let api: WsApiSettings;
  try {
    [udp, api] = await Promise.all([getUdpSettings(), getWsApiSettings()]);
  } catch (error) {
    console.warn('remote-control settings failed to load', error);
    return;
  }
  servers.udpPort = udp.port;
  servers.udpEnabled = udp.enabled;
  servers.apiPort = api.port;
  servers.apiEnabled = api.enabled;
  servers.faderMaxPlus10Db = api.faderMaxPlus10Db;
  servers.token = api.token;
  await refreshApiStatus();
}

const showRefusal = (error: unknown) =>
  pushToast(errorText(error), 'error', SERVER_ERROR_TOAST_MS);

// The shown values stay as set when the native side refuses them.
export async function applyUdp(patch: Partial<UdpSettings>): Promise<void> {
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
