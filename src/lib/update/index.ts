export { type UpdatePhase, update } from './state.svelte.ts';
export {
  runUpdateCheck,
  startUpdateDownload,
  INSTALL_ON_SERVER_TOAST_MS,
  DOWNLOADING_TOAST_MS,
  DOWNLOAD_FAILED_TOAST_MS,
} from './actions.ts';
