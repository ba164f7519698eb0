// Fresh store modules for each test (the store lives for the page's life) and the
// records the tests feed it.
import { vi } from 'vitest';

import type { StatusEvent, Zone } from '../../src/lib/api/index.ts';
import type { FakeShell } from './fake_shell.ts';

// The first import compiles the modules, which on a busy machine can take longer
// than a test may; a hook of its own does it once per file.
export const STORE_WARM_UP_MS = 60_000;
export async function warmStore(): Promise<void> {
  await import('../../src/lib/players/index.ts');
}

export async function freshStore() {
  vi.resetModules();
  const players = await import('../../src/lib/players/index.ts');
  const settings = await import('../../src/lib/settings/index.ts');
  const toast = await import('../../src/lib/toast/index.ts');
  return { ...players, settings, toasts: toast.toasts };
}

export type Store = Awaited<ReturnType<typeof freshStore>>;

export function report(patch: Partial<StatusEvent> = {}): StatusEvent {
  return {
    id: 'c1',
    ip: '10.0.0.1',
    online: true,
    state: 'PLAYING',
    title: 'Song A',
    artist: 'Artist',
    album: 'Album',
    durationMs: 300000,
    positionMs: 10000,
    volume: 20,
    muted: false,
    artKey: '',
    coordinatorUuid: '',
    uuid: 'RINCON_1',
    ...patch,
  };
}

export const zone = (name: string, ip: string, uuid = '', coordinator = uuid): Zone => ({
  name,
  ip,
  uuid,
  coordinator,
});

// Cards as the start-up step would have read them.
export function seedCards(
  store: Store,
  cards: { id: string; name?: string; ip?: string; zone?: string }[],
): void {
  for (const [position, card] of cards.entries()) {
    store.cards.push({
      id: card.id,
      name: card.name ?? store.defaultCardName(position),
      ip: card.ip ?? '',
      zone: card.zone ?? '',
    });
  }
}

export const argsOf = (shell: FakeShell, command: string) =>
  shell.calls.filter((call) => call.command === command).map((call) => call.args);

export const savedKey = (shell: FakeShell, key: string) =>
  argsOf(shell, 'save_settings')
    .map((args) => args.settings as Record<string, unknown>)
    .filter((settings) => key in settings)
    .map((settings) => settings[key]);
