import type { Bridge, ShellChannel, Unlisten } from './types.ts';

const NO_SHELL = 'the desktop shell is not available';

// The desktop shell's channel, looked up at each call: the shell injects it before
// any script of the page runs, and a page opened without the shell has none, so
// that every command then fails instead of the page failing to load.
function channel(): ShellChannel | undefined {
  return typeof window === 'undefined' ? undefined : window.__TAVORI_IPC__;
}

export function desktopBridge(): Bridge {
  return {
    isDesktop: true,
    invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      const shell = channel();
      if (!shell) return Promise.reject(NO_SHELL);
      return shell.invoke(command, args) as Promise<T>;
    },
    listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
      const shell = channel();
      if (!shell) return Promise.reject(NO_SHELL);
      return shell.listen(event, handler as (payload: unknown) => void);
    },
  };
}
