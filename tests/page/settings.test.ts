import { beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred, FakeShell, settle, type Deferred } from './fake_shell.ts';

// Fresh modules for each test: the copy, its load state and the queue live for the
// page's life.
async function page() {
  vi.resetModules();
  const settings = await import('../../src/lib/settings/index.ts');
  const locale = await import('../../src/lib/i18n/locale/index.ts');
  return { ...settings, locale };
}

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  document.documentElement.lang = 'en';
  shell = new FakeShell().install();
});

const saves = () =>
  shell.calls.filter((c) => c.command === 'save_settings').map((c) => c.args.settings);

describe('settings step', () => {
  it('takes the stored document as the copy and applies its language and mixer flag', async () => {
    const stored = {
      language: 'de',
      mixerOpen: true,
      players: [{ id: 'c1' }],
      udp: { port: 9257 },
    };
    shell.answer('load_settings', () => stored);
    const p = await page();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await p.loadSettingsStep();
    expect(p.settingsSnapshot()).toEqual(stored);
    expect(p.loadState).toEqual({ loadFailed: false, error: '' });
    expect(p.locale.locale.id).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(localStorage.getItem('ixo.locale')).toBe('de');
    expect(p.mixer.open).toBe(true);
    expect(warn).not.toHaveBeenCalled();
    expect(saves()).toEqual([]); // loading saves nothing
  });

  it.each([
    ['a language that is no code', { language: 'xx', mixerOpen: 'true' }, 'fr'],
    ['a language that is no text', { language: 7, mixerOpen: 1 }, 'fr'],
    ['no appearance at all', {}, 'fr'],
  ])('keeps the stored locale and a closed mixer for %s', async (_name, stored, kept) => {
    localStorage.setItem('ixo.locale', kept);
    shell.answer('load_settings', () => stored);
    const p = await page();
    p.locale.loadLocale();
    await p.loadSettingsStep();
    expect(p.locale.locale.id).toBe(kept);
    expect(p.mixer.open).toBe(false);
  });

  it.each([
    [
      'a rejected load',
      () => Promise.reject('read settings.json: not valid JSON: x'),
      'read settings.json: not valid JSON: x',
    ],
    ['a null document', () => null, 'load_settings answered null'],
  ])('marks %s as failed and writes nothing afterwards', async (_name, answer, error) => {
    shell.answer('load_settings', answer);
    const p = await page();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await p.loadSettingsStep();
    expect(p.loadState).toEqual({ loadFailed: true, error });
    expect(warn).toHaveBeenCalledWith(
      'settings could not be loaded — not writing any',
      expect.anything(),
    );
    expect(p.settingsSnapshot()).toEqual({});
    shell.answer('save_settings', () => null);
    await p.queueSave({ theme: 'deia' });
    await p.queueSave({ players: [] });
    expect(saves()).toEqual([]);
    expect(p.settingsSnapshot()).toEqual({});
  });

  it.each([
    ['an array', ['a', 'b']],
    ['a text', 'theme'],
    ['a number', 42],
  ])('takes %s as an empty document without marking the load as failed', async (_name, stored) => {
    shell.answer('load_settings', () => stored);
    const p = await page();
    await p.loadSettingsStep();
    expect(p.settingsSnapshot()).toEqual({});
    expect(p.loadState.loadFailed).toBe(false);
    shell.answer('save_settings', () => null);
    await p.queueSave({ playlist: { automation: true } });
    expect(saves()).toEqual([{ playlist: { automation: true } }]);
  });
});

describe('copy', () => {
  it('is a shallow copy both ways', async () => {
    const p = await page();
    const stored = { players: [{ id: 'c1' }] };
    p.replaceSettings(stored);
    (stored as Record<string, unknown>).theme = 'deia';
    const snapshot = p.settingsSnapshot();
    snapshot.mode = 'light';
    expect(p.settingsSnapshot()).toEqual({ players: [{ id: 'c1' }] });
  });
});

describe('save queue', () => {
  it('merges each patch by top-level key and sends the patch alone', async () => {
    shell.answer('save_settings', () => null);
    const p = await page();
    p.replaceSettings({ theme: 'deia', players: [{ id: 'c1' }], udp: { port: 1 } });
    await p.queueSave({ players: [], locations: [{ id: 'l1' }] });
    expect(p.settingsSnapshot()).toEqual({
      theme: 'deia',
      players: [],
      locations: [{ id: 'l1' }],
      udp: { port: 1 },
    });
    expect(saves()).toEqual([{ players: [], locations: [{ id: 'l1' }] }]);
  });

  it('sends saves one after another in call order, going on after a failure', async () => {
    const pending: Deferred[] = [];
    shell.answer('save_settings', () => {
      const d = deferred();
      pending.push(d);
      return d.promise;
    });
    const p = await page();
    const ended: string[] = [];
    p.queueSave({ theme: 'a' }).then(() => ended.push('a'));
    p.queueSave({ theme: 'b' }).then(() => ended.push('b'));
    p.queueSave({ mode: 'light' }).then(() => ended.push('c'));
    await settle();
    expect(saves()).toHaveLength(1);
    expect(saves()).toEqual([{ theme: 'a' }]); // the others wait for the first
    pending[0].reject('write settings.json: disk full');
    await settle();
    expect(saves()).toHaveLength(2);
    expect(saves()[1]).toEqual({ theme: 'b' });
    pending[1].resolve(null);
    await settle();
    expect(saves()).toHaveLength(3);
    pending[2].resolve(null);
    await settle();
    expect(ended).toEqual(['a', 'b', 'c']);
    expect(saves()).toEqual([{ theme: 'a' }, { theme: 'b' }, { mode: 'light' }]);
    expect(p.settingsSnapshot()).toEqual({ theme: 'b', mode: 'light' });
  });

  it('sends the patch as it was when queued', async () => {
    const first = deferred();
    shell.answer('save_settings', () => first.promise);
    const p = await page();
    const patch: Record<string, unknown> = { theme: 'a' };
    p.queueSave({ mode: 'dark' });
    const done = p.queueSave(patch);
    patch.theme = 'changed';
    patch.extra = 1;
    first.resolve(null);
    await done;
    expect(saves()).toEqual([{ mode: 'dark' }, { theme: 'a' }]);
  });

  it('drops a save that cannot reach the shell', async () => {
    const p = await page();
    delete window.__TAVORI_IPC__;
    await expect(p.queueSave({ theme: 'a' })).resolves.toBeUndefined();
    shell.install().answer('save_settings', () => null);
    await p.queueSave({ theme: 'b' });
    expect(saves()).toEqual([{ theme: 'b' }]);
  });
});
