export {
  type Toast,
  type ToastKind,
  TOAST_DEFAULT_MS,
  toasts,
  pushToast,
} from './toasts.svelte.ts';
