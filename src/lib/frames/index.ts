export {
  type PageColours,
  pageColours,
  historyThemeCss,
  manualThemeCss,
  writeFrameTheme,
} from './theme.ts';
export { followTheme } from './follow.svelte.ts';
