// The bridge between the page and whatever runs its commands: the desktop shell's
// command channel, or a service program reached over HTTP when the page runs in a
// browser.

export type Unlisten = () => void;

export interface Bridge {
  // True for the desktop shell's bridge, false for the service bridge.
  readonly isDesktop: boolean;
  // Resolves with the command's result; rejects with its error text.
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  // The handler receives each event's payload alone; resolves with the function
  // that ends the subscription.
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
}

// What the desktop shell's injected script defines on the page.
export interface ShellChannel {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __TAVORI_IPC__?: ShellChannel;
    __TAVORI_SHELL__?: unknown;
  }
}

// Rejections carry texts: the shell rejects with its error text already, anything
// else (an exception of the page's own) is turned into its message.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
