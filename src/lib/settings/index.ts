export {
  type SettingsPatch,
  loadState,
  replaceSettings,
  settingsSnapshot,
  markLoadFailed,
  queueSave,
} from './copy.ts';
export { mixer, MIXER_ROW_HEIGHT_PX } from './mixer.svelte.ts';
export { loadSettingsStep } from './load.ts';
