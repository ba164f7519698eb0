export {
  type SettingsPatch,
  loadState,
  replaceSettings,
  settingsSnapshot,
  markLoadFailed,
  queueSave,
} from './copy.ts';
export { mixer } from './mixer.svelte.ts';
export { loadSettingsStep } from './load.ts';
