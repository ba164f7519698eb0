import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { UpdatePhase } from '../../src/lib/update/index.ts';
import { NEWER, SAME } from '../fixtures.mjs';
import { deferred, FakeShell } from './fake_shell.ts';

const EMPTY = { current: '', latest: '', url: '', sha256: '' };

// A fresh page: the update state and the toasts start empty.
async function pageModules() {
  vi.resetModules();
  const update = await import('../../src/lib/update/index.ts');
  const { toasts } = await import('../../src/lib/toast/index.ts');
  return { ...update, toasts };
}

const shown = (toasts: { msg: string; kind: string }[]) =>
  toasts.map((toast) => `${toast.kind}: ${toast.msg}`);

describe('update check', () => {
  let shell: FakeShell;
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    shell = new FakeShell().install();
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  it.each<{
    name: string;
    withFeedback: boolean;
    answer: typeof NEWER | null | 'rejects';
    state: UpdatePhase;
    toasts: string[];
    downloads: number;
    warning?: string;
  }>([
    {
      name: 'at start-up a newer version is only offered',
      withFeedback: false,
      answer: NEWER,
      state: 'available',
      toasts: [],
      downloads: 0,
    },
    {
      name: 'at start-up an up-to-date answer says nothing',
      withFeedback: false,
      answer: SAME,
      state: 'current',
      toasts: [],
      downloads: 0,
    },
    {
      name: 'at start-up a failure is only logged',
      withFeedback: false,
      answer: 'rejects',
      state: 'error',
      toasts: [],
      downloads: 0,
      warning: 'update check failed',
    },
    {
      name: 'on request a newer version is downloaded at once',
      withFeedback: true,
      answer: NEWER,
      state: 'downloading',
      toasts: ['info: Downloading update …'],
      downloads: 1,
    },
    {
      name: 'on request an up-to-date answer is said so',
      withFeedback: true,
      answer: SAME,
      state: 'current',
      toasts: ['success: You are up to date'],
      downloads: 0,
    },
    {
      name: 'on request a failure shows no toast either',
      withFeedback: true,
      answer: 'rejects',
      state: 'error',
      toasts: [],
      downloads: 0,
      warning: 'update check failed',
    },
    {
      name: 'an answer that is no status counts as a failure',
      withFeedback: true,
      answer: null,
      state: 'error',
      toasts: [],
      downloads: 0,
      warning: 'update check failed',
    },
  ])('$name', async (c) => {
    const m = await pageModules();
    // A download that succeeds ends the program, so the page stays on "downloading".
    shell
      .answer('check_update', () =>
        c.answer === 'rejects' ? Promise.reject('Command check_update not found') : c.answer,
      )
      .answer('run_update', () => null);
    const check = m.runUpdateCheck(c.withFeedback);
    expect(m.update.state).toBe('checking');
    await check;
    expect(m.update.state).toBe(c.state);
    expect(shown(m.toasts)).toEqual(c.toasts);
    const downloads = shell.calls.filter((call) => call.command === 'run_update');
    expect(downloads.map((call) => call.args)).toEqual(
      Array(c.downloads).fill({ url: NEWER.url, sha256: NEWER.sha256 }),
    );
    expect(warn.mock.calls.map((call) => call[0])).toEqual(c.warning ? [c.warning] : []);
    const { current, latest, url, sha256 } = m.update;
    const copied = typeof c.answer === 'object' && c.answer ? c.answer : EMPTY;
    expect({ current, latest, url, sha256 }).toEqual({
      current: copied.current,
      latest: copied.latest,
      url: copied.url,
      sha256: copied.sha256,
    });
  });

  it.each<UpdatePhase>(['checking', 'downloading'])(
    'does nothing while %s, so two quick presses run one check',
    async (busy) => {
      const m = await pageModules();
      shell.answer('check_update', () => SAME);
      m.update.state = busy;
      await m.runUpdateCheck(true);
      expect(m.update.state).toBe(busy);
      expect(shell.commands()).toEqual([]);
    },
  );

  it('checks again from every settled state', async () => {
    const m = await pageModules();
    shell.answer('check_update', () => SAME);
    for (const from of ['idle', 'current', 'error', 'available'] as UpdatePhase[]) {
      m.update.state = from;
      await m.runUpdateCheck(false);
      expect(m.update.state, from).toBe('current');
    }
    expect(shell.commands()).toEqual(Array(4).fill('check_update'));
  });
});

describe('update download', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().install();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    delete window.__TAVORI_SHELL__;
  });

  // Advances to just before a toast's end, then to its end.
  async function lasts(toasts: { msg: string }[], msg: string, ms: number) {
    const present = () => toasts.some((toast) => toast.msg === msg);
    expect(present()).toBe(true);
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(present()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(present()).toBe(false);
  }

  it('returns to "available" with its error toast when the download fails', async () => {
    const m = await pageModules();
    const download = deferred();
    shell.answer('check_update', () => NEWER).answer('run_update', () => download.promise);
    await m.runUpdateCheck(false);
    const started = m.startUpdateDownload();
    expect(m.update.state).toBe('downloading');
    expect(shown(m.toasts)).toEqual(['info: Downloading update …']);
    download.reject('checksum mismatch: expected ab, got cd');
    await started;
    expect(m.update.state).toBe('available');
    expect(shown(m.toasts)).toEqual([
      'info: Downloading update …',
      'error: Update download failed — please try again later.',
    ]);
    expect(console.warn).toHaveBeenCalledWith(
      'update download failed',
      'checksum mismatch: expected ab, got cd',
    );
    await lasts(m.toasts, 'Update download failed — please try again later.', 6000);
    // The button offers it again, and another press tries again.
    void m.startUpdateDownload();
    expect(m.update.state).toBe('downloading');
    expect(shell.commands().filter((name) => name === 'run_update')).toHaveLength(2);
  });

  it('shows its info toast for 8 s while downloading', async () => {
    const m = await pageModules();
    shell.answer('check_update', () => NEWER).answer('run_update', () => deferred().promise);
    await m.runUpdateCheck(false);
    void m.startUpdateDownload();
    await lasts(m.toasts, 'Downloading update …', 8000);
  });

  it.each<{ name: string; state: UpdatePhase; url: string }>([
    { name: 'no newer version is known', state: 'current', url: NEWER.url },
    { name: 'the check failed', state: 'error', url: '' },
    { name: 'a download already runs', state: 'downloading', url: NEWER.url },
    { name: 'the known address is empty', state: 'available', url: '' },
  ])('starts nothing when $name', async (c) => {
    const m = await pageModules();
    shell.answer('run_update', () => null);
    Object.assign(m.update, { state: c.state, url: c.url });
    await m.startUpdateDownload();
    expect(m.update.state).toBe(c.state);
    expect(shell.commands()).toEqual([]);
    expect(m.toasts).toEqual([]);
  });

  it('under the service bridge tells to install on the server and stays "available"', async () => {
    window.__TAVORI_SHELL__ = 'service';
    const fetch = vi.fn(async (_url: string, init: RequestInit) => {
      const { cmd } = JSON.parse(String(init.body));
      const value = cmd === 'check_update' ? NEWER : null;
      return new Response(JSON.stringify({ ok: true, value }), { status: 200 });
    });
    vi.stubGlobal('fetch', fetch);
    const m = await pageModules();
    await m.runUpdateCheck(true);
    expect(m.update.state).toBe('available');
    const sent = fetch.mock.calls.map(([, init]) => JSON.parse(String(init.body)).cmd);
    expect(sent).toEqual(['check_update']);
    const text =
      'Install the update on the machine running the service — it cannot replace itself while it is running.';
    expect(shown(m.toasts)).toEqual([`info: ${text}`]);
    await lasts(m.toasts, text, 8000);
  });
});
