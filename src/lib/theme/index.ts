export {
  THEMES,
  type ThemeId,
  type Mode,
  theme,
  isThemeId,
  themeName,
  themeSwatch,
  applyTheme,
  loadTheme,
  setTheme,
  setMode,
  toggleMode,
} from './state.svelte.ts';
export { APPEARANCE_SAVE_DEBOUNCE_MS, scheduleAppearanceSave } from './appearance.ts';
