// Short messages in the corner of the window, newest last; each leaves by itself
// when its lifetime has passed. The user cannot dismiss them.
export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  msg: string;
  kind: ToastKind;
}

export const TOAST_DEFAULT_MS = 3500;

export const toasts: Toast[] = $state([]);

let nextId = 1;

export function pushToast(msg: string, kind: ToastKind = 'info', ms = TOAST_DEFAULT_MS): number {
  const id = nextId++;
  toasts.push({ id, msg, kind });
  // Removed by its id, so that the end of one toast never takes another with it.
  setTimeout(() => {
    const at = toasts.findIndex((toast) => toast.id === id);
    if (at >= 0) toasts.splice(at, 1);
  }, ms);
  return id;
}
