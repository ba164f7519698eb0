export {
  PANELS,
  type PanelName,
  panels,
  openPanel,
  closePanel,
  type FeedbackSubject,
  feedbackForm,
} from './state.svelte.ts';
export { type ConfigTab, type AddNotice, NEW_LOCATION, configView } from './config.svelte.ts';
export {
  PORT_MIN,
  PORT_MAX,
  SERVER_ERROR_TOAST_MS,
  type ApiState,
  type ServersRead,
  servers,
  apiState,
  loadServerSettings,
  applyUdp,
  applyApi,
  commitToken,
  commitPort,
} from './servers.svelte.ts';
export { wholeNumberIn } from './whole.ts';
