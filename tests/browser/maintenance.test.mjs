// The update control, the feedback form and the About panel in a real browser(), with
// a stand-in shell whose answers the test can change, hold and release.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { NEWER, SAME } from '../fixtures.mjs';
import { openFromMenu as pickFromMenu, openPage, useBrowser } from './harness.mjs';

// Runs in the page after the harness's own shell and takes its place. An answer is
// a value, {reject: text}, or {hold: true}: held until window.__release(command,
// outcome) settles it.
function maintenanceShell({ answers }) {
  window.__sent = [];
  window.__answers = answers;
  const held = {};
  window.__release = (command, outcome) => {
    const { resolve, reject } = held[command].shift();
    if (outcome && 'reject' in outcome) reject(outcome.reject);
    else resolve(outcome);
  };
  window.__TAVORI_IPC__ = {
    invoke(command, args = {}) {
      window.__sent.push({ command, args: structuredClone(args) });
      const answer = window.__answers[command];
      if (answer === undefined) return Promise.reject(`Command ${command} not found`);
      if (answer?.reject !== undefined) return Promise.reject(answer.reject);
      if (answer?.hold) {
        return new Promise((resolve, reject) => (held[command] ??= []).push({ resolve, reject }));
      }
      return Promise.resolve(structuredClone(answer));
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
}

describe('update, feedback and About in the browser', () => {
  const browser = useBrowser();

  // The shell up after its start-up, with the page's console warnings collected.
  // A first start's settings load, so that only what a test asks for fails.
  async function shell({ answers = {}, storage } = {}) {
    const warnings = [];
    const opened = await openPage(browser(), {
      storage,
      prepare: (page) => {
        page.on('console', (message) => {
          const text = message.text();
          if (message.type() === 'warning' && /^(update|open url)/.test(text)) warnings.push(text);
        });
        const given = { load_settings: {}, save_settings: null, ...answers };
        return page.addInitScript(maintenanceShell, { answers: given });
      },
    });
    const { page } = opened;
    await page.locator('#ta-shell').waitFor();
    await page.locator('#ta-splash').waitFor({ state: 'detached' });
    return { ...opened, warnings };
  }

  const sent = (page, command) =>
    page.evaluate(
      (command) =>
        window.__sent.filter((call) => call.command === command).map((call) => call.args),
      command,
    );
  const answer = (page, command, value) =>
    page.evaluate(([command, value]) => (window.__answers[command] = value), [command, value]);
  const release = (page, command, outcome) =>
    page.evaluate(([command, outcome]) => window.__release(command, outcome), [command, outcome]);
  const toasts = (page) =>
    page
      .locator('#ta-toaster .toast')
      .evaluateAll((list) => list.map((toast) => `${toast.dataset.kind}: ${toast.innerText}`));

  const control = (page) => page.locator('#ta-update');
  async function controlShows(page, text) {
    await page.waitForFunction(
      (text) => document.getElementById('ta-update')?.innerText === text,
      text,
    );
  }

  async function openFromMenu(page, panel) {
    await pickFromMenu(page, panel);
    await page.locator(`#ta-${panel}`).waitFor();
  }

  describe('update control', () => {
    it('offers a newer version found at start-up without downloading it', async () => {
      const { page, errors } = await shell({ answers: { check_update: NEWER } });
      await controlShows(page, 'Update available');
      assert.equal(await control(page).getAttribute('title'), '35.0924 → 35.1001');
      assert.deepEqual(await sent(page, 'check_update'), [{}]);
      assert.deepEqual(await sent(page, 'run_update'), []);
      assert.deepEqual(await toasts(page), []);
      assert.deepEqual(errors, []);
      await page.close();
    });

    it('runs one check for two quick presses and says when nothing is newer', async () => {
      const { page, warnings } = await shell();
      await controlShows(page, 'Check for Update');
      assert.deepEqual(warnings, ['update check failed Command check_update not found']);

      await answer(page, 'check_update', { hold: true });
      // Both presses land before the page has redrawn the control.
      await control(page).evaluate((button) => {
        button.click();
        button.click();
      });
      await controlShows(page, 'Checking …');
      assert.equal(await control(page).evaluate((element) => element.tagName), 'SPAN');
      await release(page, 'check_update', SAME);
      await controlShows(page, 'Check for Update');
      assert.deepEqual(await sent(page, 'check_update'), [{}, {}]);
      assert.deepEqual(await toasts(page), ['success: You are up to date']);
      await page.close();
    });

    it('downloads at once when a press finds a newer version, and offers it again after a failure', async () => {
      const { page, warnings } = await shell({ answers: { check_update: SAME } });
      await controlShows(page, 'Check for Update');
      await answer(page, 'check_update', NEWER);
      await answer(page, 'run_update', { hold: true });

      await control(page).click();
      await controlShows(page, 'Downloading …');
      assert.deepEqual(await sent(page, 'run_update'), [{ url: NEWER.url, sha256: NEWER.sha256 }]);
      assert.deepEqual(await toasts(page), ['info: Downloading update …']);

      await release(page, 'run_update', { reject: 'download failed' });
      await controlShows(page, 'Update available');
      assert.equal(await control(page).evaluate((element) => element.tagName), 'BUTTON');
      assert.deepEqual(await toasts(page), [
        'info: Downloading update …',
        'error: Update download failed — please try again later.',
      ]);
      assert.deepEqual(warnings, ['update download failed download failed']);

      // The button tries again without another check.
      await control(page).click();
      await controlShows(page, 'Downloading …');
      assert.equal((await sent(page, 'run_update')).length, 2);
      assert.equal((await sent(page, 'check_update')).length, 2);
      await page.close();
    });
  });

  describe('feedback form', () => {
    const fill = async (page, fields) => {
      for (const [field, value] of Object.entries(fields)) {
        await page.locator(`#ta-feedback-${field}`).fill(value);
      }
    };

    it('sends the form exactly, in the current language, and keeps who wrote it', async () => {
      const { page, errors } = await shell({
        answers: { send_feedback: null },
        storage: { 'ixo.locale': 'de' },
      });
      await openFromMenu(page, 'feedback');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'ta-feedback-name');
      const subjects = page.locator('#ta-feedback-subject option');
      assert.deepEqual(await subjects.allInnerTexts(), [
        'Allgemein',
        'Fehlerbericht',
        'Funktionswunsch',
        'Frage',
        'Sonstiges',
      ]);
      await fill(page, {
        name: '  Ada Lovelace ',
        company: '   ',
        email: ' ada@example.org ',
        message: 'a<b\nc & "d"',
      });
      await page.locator('#ta-feedback-subject').selectOption('bug');
      await page.locator('#ta-feedback-send').click();
      await page.locator('#ta-feedback').waitFor({ state: 'detached' });

      assert.deepEqual(await sent(page, 'send_feedback'), [
        {
          payload: {
            displayName: 'Ada Lovelace',
            fromEmail: 'ada@example.org',
            subject: 'Velantrix Tavori: Fehlerbericht',
            htmlBody: '<p>a&lt;b<br>c &amp; &quot;d&quot;</p>',
            attachments: [],
          },
        },
      ]);
      assert.deepEqual(await toasts(page), ['success: Danke – Ihr Feedback wurde gesendet.']);

      await openFromMenu(page, 'feedback');
      const values = await page
        .locator('#ta-feedback')
        .locator('input, select, textarea')
        .evaluateAll((fields) => fields.map((field) => field.value));
      // An e-mail field drops the blanks around its value itself.
      assert.deepEqual(values, ['  Ada Lovelace ', '   ', 'ada@example.org', 'bug', '']);
      assert.deepEqual(errors, []);
      await page.close();
    });

    it('refuses missing fields and a bad address before sending anything', async () => {
      const { page } = await shell({ answers: { send_feedback: null } });
      await openFromMenu(page, 'feedback');
      const cases = [
        {
          fields: { name: ' ', email: 'ada@example.org', message: 'Hi' },
          toast: 'Please fill in your name, e-mail, and a message.',
        },
        {
          fields: { name: 'Ada', email: 'ada@example.org', message: ' \n ' },
          toast: 'Please fill in your name, e-mail, and a message.',
        },
        {
          fields: { name: 'Ada', email: 'ada@example', message: 'Hi' },
          toast: 'Please enter a valid e-mail address.',
        },
      ];
      for (const c of cases) {
        await fill(page, c.fields);
        await page.locator('#ta-feedback-send').click();
        assert.deepEqual(await toasts(page), [`error: ${c.toast}`], c.toast);
        await page.waitForFunction(() => !document.querySelector('#ta-toaster .toast'), null, {
          timeout: 6000,
        });
      }
      assert.deepEqual(await sent(page, 'send_feedback'), []);
      await page.close();
    });

    it('keeps every field after a failed send and clears only the message', async () => {
      const { page } = await shell({ answers: { send_feedback: { hold: true } } });
      await openFromMenu(page, 'feedback');
      await fill(page, { name: 'Ada', email: 'ada@example.org', message: 'Hi' });
      const send = page.locator('#ta-feedback-send');
      const clear = page.locator('#ta-feedback-clear');
      await send.click();
      await page.waitForFunction(
        () => document.getElementById('ta-feedback-send').innerText === 'Sending…',
      );
      assert.equal(await send.isDisabled(), true);
      assert.equal(await clear.isDisabled(), true);

      await release(page, 'send_feedback', { reject: "Invalid e-mail address: 'x'" });
      await page.waitForFunction(
        () => document.getElementById('ta-feedback-send').innerText === 'Send',
      );
      assert.deepEqual(await toasts(page), ["error: Send failed: Invalid e-mail address: 'x'"]);
      assert.equal(await page.locator('#ta-feedback').count(), 1);
      assert.equal(await page.locator('#ta-feedback-message').inputValue(), 'Hi');

      await clear.click();
      assert.equal(await page.locator('#ta-feedback-message').inputValue(), '');
      assert.equal(await page.locator('#ta-feedback-name').inputValue(), 'Ada');
      assert.equal(await page.locator('#ta-feedback-email').inputValue(), 'ada@example.org');
      await page.close();
    });
  });

  describe('About panel', () => {
    it('shows the version and the serial in groups, asked once, and opens the history', async () => {
      const { page, errors } = await shell({
        answers: { app_version: '35.1201', machine_serial: 'C02XK1ABJG' },
      });
      await openFromMenu(page, 'about');
      const about = page.locator('#ta-about');
      assert.equal(await about.locator('#ta-about-version').innerText(), '35.1201');
      assert.equal(await about.locator('#ta-about-serial').innerText(), 'C02X-K1AB-JG');
      await page.keyboard.press('Escape');
      await about.waitFor({ state: 'detached' });
      await openFromMenu(page, 'about');
      // One "app_version" for the bottom bar and one for About.
      assert.equal((await sent(page, 'app_version')).length, 2);
      assert.equal((await sent(page, 'machine_serial')).length, 1);

      const version = about.locator('#ta-about-version');
      assert.equal(await version.getAttribute('title'), 'Version History');
      await version.click();
      await page.locator('#ta-history').waitFor();
      await about.waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await about.waitFor();
      assert.deepEqual(errors, []);
      await page.close();
    });

    it('keeps the placeholders when the native side does not answer', async () => {
      const { page } = await shell();
      await openFromMenu(page, 'about');
      assert.equal(await page.locator('#ta-about-version').innerText(), '35.0924');
      assert.equal(await page.locator('#ta-about-serial').innerText(), '—');
      await page.close();
    });

    it("opens the maker's site from the logo and the copyright line", async () => {
      const { page, warnings } = await shell({ answers: { open_url: null } });
      await openFromMenu(page, 'about');
      await page.locator('#ta-about-maker').click();
      await answer(page, 'open_url', { reject: 'xdg-open: not found' });
      await page.locator('#ta-about .copyright').click();
      await page.waitForFunction(() => window.__sent.at(-1).command === 'open_url');
      const opened = await sent(page, 'open_url');
      assert.equal(opened.length, 2);
      assert.equal(opened[0].url, opened[1].url);
      assert.match(opened[0].url, /^https:\/\/[^/]+\/$/);
      // The refusal's warning, then no toast for it.
      while (warnings.length === 0) await page.evaluate(() => new Promise(requestAnimationFrame));
      assert.deepEqual(warnings.slice(-1), ['open url failed xdg-open: not found']);
      assert.deepEqual(await toasts(page), []);
      await page.close();
    });
  });
});
