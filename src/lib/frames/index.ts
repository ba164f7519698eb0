export {
  type PageColours,
  pageColours,
  historyThemeCss,
  manualThemeCss,
  writeFrameTheme,
} from './theme.ts';
export { type FrameStyle, followTheme } from './follow.svelte.ts';
export { listenForEscape } from './escape.ts';
