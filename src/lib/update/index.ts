export { type UpdatePhase, update } from './state.svelte.ts';
export { runUpdateCheck, startUpdateDownload } from './actions.ts';
