// A stand-in for the desktop shell's command channel: records every call, answers
// from a table (a command without an answer is rejected as the shell rejects an
// unknown name) and delivers events to the page's listeners.
import type { Unlisten } from '../../src/lib/shell/index.ts';

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// Lets every promise that is ready run before the test looks.
export const settle = () => new Promise<void>((done) => setTimeout(done, 0));

export class FakeShell {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly answers = new Map<string, Answer>();
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();

  answer(command: string, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of this.handlers.get(event) ?? []) handler(payload);
  }

  install(): this {
    window.__TAVORI_IPC__ = {
      invoke: (command: string, args?: unknown) => {
        const given = (args ?? {}) as Record<string, unknown>;
        this.calls.push({ command, args: given });
        const answer = this.answers.get(command);
        if (!answer) return Promise.reject(`Command ${command} not found`);
        try {
          return Promise.resolve(answer(given));
        } catch (error) {
          return Promise.reject(error);
        }
      },
      listen: (event: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
        let forEvent = this.handlers.get(event);
        if (!forEvent) this.handlers.set(event, (forEvent = new Set()));
        forEvent.add(handler);
        return Promise.resolve(() => forEvent.delete(handler));
      },
    };
    return this;
  }
}
