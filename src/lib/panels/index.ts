export {
  PANELS,
  type PanelName,
  panels,
  openPanel,
  closePanel,
  type FeedbackSubject,
  feedbackForm,
  type ConfigTab,
  configView,
} from './state.svelte.ts';
