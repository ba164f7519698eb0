// The Configuration panel in a real browser against a stand-in shell: the port and
// card-count rules, the control API's settings with its badge, the location name
// field's Escape, what the panel keeps between openings and when it searches.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { startBrowser } from './harness.mjs';
import {
  answer,
  closeConfig,
  openConfig,
  openConfigPage,
  refuse,
  sent,
  toastsShown,
  zoneIp,
} from './config_bridge.mjs';
import { CONFIG_SHOWCASE, CONFIG_TABS } from './config_showcase.mjs';

const PORT_INVALID = 'Port must be between 1 and 65535.';

describe('configuration panel in the browser', () => {
  let browser;

  before(async () => {
    browser = await startBrowser();
  });

  after(async () => {
    await browser?.close();
  });

  const settle = (page) => page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
  const badge = (page) => page.locator('#ta-config [data-api-state]');
  const savedLocations = async (page) =>
    (await sent(page, 'save_settings'))
      .filter(({ settings }) => 'locations' in settings)
      .map(({ settings }) => settings.locations);
  const commit = async (field, text) => {
    await field.fill(text);
    await field.press('Enter');
  };

  it('refuses a port that is no port, sends nothing and restores the field', async () => {
    const { page, errors } = await openConfigPage(browser, {
      answers: {
        get_udp_settings: { port: 47001, enabled: true },
        get_ws_api_settings: { port: 47002, enabled: true, faderMaxPlus10Db: false, token: 't' },
      },
    });
    await openConfig(page, 'system');
    const fields = [
      { field: '#cfg-udp-port', port: '47001', command: 'set_udp_settings' },
      { field: '#cfg-ws-port', port: '47002', command: 'set_ws_api_settings' },
    ];
    for (const { field, port, command } of fields) {
      await page.locator(field).waitFor();
      await page.waitForFunction(
        ([field, port]) => document.querySelector(field).value === port,
        [field, port],
      );
      for (const typed of ['70000', '0', '2.5', '']) {
        const name = `${field} ${JSON.stringify(typed)}`;
        const before = (await toastsShown(page)).length;
        await commit(page.locator(field), typed);
        assert.equal(await page.locator(field).inputValue(), port, name);
        assert.deepEqual(await sent(page, command), [], name);
        assert.deepEqual((await toastsShown(page)).slice(before), [['error', PORT_INVALID]], name);
      }
    }
    // A valid port goes out with the other values in force.
    await commit(page.locator('#cfg-udp-port'), '47010');
    await page.waitForFunction(() => window.__calls.includes('set_udp_settings'));
    assert.deepEqual(await sent(page, 'set_udp_settings'), [
      { settings: { port: 47010, enabled: true } },
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('enables and disables the control API, the badge following its status', async () => {
    const { page, errors } = await openConfigPage(browser);
    await openConfig(page, 'system');
    await page.waitForFunction(() => window.__calls.includes('ws_api_status'));
    assert.equal(await badge(page).getAttribute('data-api-state'), 'disabled');
    assert.equal(await badge(page).textContent(), 'Off');
    assert.equal(await page.locator('[data-warning="no-token"]').count(), 0);

    await answer(page, 'ws_api_status', { running: true, error: '' });
    await page.locator('#cfg-ws-enabled-label').click();
    await page.locator('[data-api-state="running"]').waitFor();
    assert.equal(await badge(page).textContent(), 'Running');
    // Enabled without a token: the API only reports.
    assert.equal(await page.locator('[data-warning="no-token"]').count(), 1);

    // The token goes out trimmed once the field is committed, not while typing.
    const token = page.locator('#cfg-ws-token');
    await token.fill('  s3cret ');
    await settle(page);
    assert.equal((await sent(page, 'set_ws_api_settings')).length, 1);
    await token.press('Enter');
    await page.waitForFunction(
      () => window.__calls.filter((c) => c === 'set_ws_api_settings').length === 2,
    );
    assert.equal(await token.inputValue(), 's3cret');
    assert.equal(await page.locator('[data-warning="no-token"]').count(), 0);

    await answer(page, 'ws_api_status', { running: false, error: '' });
    await page.locator('#cfg-ws-enabled-label').click();
    await page.locator('[data-api-state="disabled"]').waitFor();
    const settings = (await sent(page, 'set_ws_api_settings')).map((call) => call.settings);
    assert.deepEqual(settings, [
      { port: 9258, enabled: true, faderMaxPlus10Db: false, token: '' },
      { port: 9258, enabled: true, faderMaxPlus10Db: false, token: 's3cret' },
      { port: 9258, enabled: false, faderMaxPlus10Db: false, token: 's3cret' },
    ]);
    // The status is asked at the opening and after each of the three writes.
    assert.equal((await sent(page, 'ws_api_status')).length, 4);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows a refused control API change and the real state after it', async () => {
    const { page, errors } = await openConfigPage(browser);
    await openConfig(page, 'system');
    await page.waitForFunction(() => window.__calls.includes('ws_api_status'));
    await refuse(page, 'set_ws_api_settings', 'port 9300: Address already in use');
    await answer(page, 'ws_api_status', { running: false, error: 'Address already in use' });
    await page.locator('#cfg-ws-enabled-label').click();
    await page.locator('[data-api-state="error"]').waitFor();
    assert.equal(await badge(page).textContent(), 'Error');
    assert.equal(
      await page.locator('[data-warning="api-error"]').textContent(),
      'Address already in use',
    );
    assert.deepEqual(await toastsShown(page), [['error', 'port 9300: Address already in use']]);
    // A status request that fails too leaves the badge as it was.
    await refuse(page, 'ws_api_status', 'no answer');
    await page.locator('#cfg-faderscale-label').click();
    await page.waitForFunction(
      () => window.__calls.filter((c) => c === 'ws_api_status').length === 3,
    );
    await settle(page);
    assert.equal(await badge(page).getAttribute('data-api-state'), 'error');
    assert.deepEqual(errors, []);
    await page.close();
  });

  // A read that failed, or answered nothing readable, leaves every server field
  // disabled, so that no change can send the defaults over the stored port and token;
  // the next opening asks again.
  for (const { name, answers, refusals } of [
    { name: 'a refused read', refusals: { get_ws_api_settings: 'settings unreadable' } },
    { name: 'a null answer', answers: { get_udp_settings: null } },
    { name: 'a malformed answer', answers: { get_ws_api_settings: { port: 'x', enabled: 1 } } },
  ]) {
    it(`keeps the server fields disabled after ${name}, and reads again at the next opening`, async () => {
      const { page, errors } = await openConfigPage(browser, { answers, refusals });
      const warnings = [];
      page.on('console', (message) => {
        if (message.type() === 'warning') warnings.push(message.text());
      });
      await openConfig(page, 'system');
      await page.waitForFunction(() => window.__calls.includes('get_ws_api_settings'));
      await settle(page);
      const fields = [
        '#cfg-udp-port',
        '#cfg-udp-enabled-label input',
        '#cfg-ws-port',
        '#cfg-ws-enabled-label input',
        '#cfg-faderscale-label input',
        '#cfg-ws-token',
      ];
      const disabled = () =>
        page.evaluate(
          (fields) => fields.map((field) => document.querySelector(field).disabled),
          fields,
        );
      assert.deepEqual(await disabled(), fields.map(() => true));
      assert.equal(warnings.length, 1);
      assert.match(warnings[0], /^remote-control settings failed to load/);
      assert.deepEqual(await sent(page, 'ws_api_status'), []);
      await page.locator('#cfg-ws-enabled-label').click({ force: true });
      await page.locator('#cfg-udp-enabled-label').click({ force: true });
      await settle(page);
      assert.deepEqual(await sent(page, 'set_ws_api_settings'), []);
      assert.deepEqual(await sent(page, 'set_udp_settings'), []);

      // Readable again: the next opening shows the stored values, and a change keeps them.
      await answer(page, 'get_udp_settings', { port: 9400, enabled: false });
      await answer(page, 'get_ws_api_settings', {
        port: 9300,
        enabled: false,
        faderMaxPlus10Db: false,
        token: 'kept',
      });
      await closeConfig(page);
      await openConfig(page);
      await page.waitForFunction(() => window.__calls.includes('ws_api_status'));
      assert.equal((await sent(page, 'get_ws_api_settings')).length, 2);
      assert.deepEqual(await disabled(), fields.map(() => false));
      assert.equal(await page.locator('#cfg-ws-port').inputValue(), '9300');
      await page.locator('#cfg-ws-enabled-label').click();
      await page.waitForFunction(() => window.__calls.includes('set_ws_api_settings'));
      assert.deepEqual(await sent(page, 'set_ws_api_settings'), [
        { settings: { port: 9300, enabled: true, faderMaxPlus10Db: false, token: 'kept' } },
      ]);
      // Read once it has succeeded, not at every opening.
      await closeConfig(page);
      await openConfig(page);
      await settle(page);
      assert.equal((await sent(page, 'get_ws_api_settings')).length, 2);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  // Buttons, fields, selectors and switches, the panel's and the bottom bar's: one
  // disabled look, whatever kind of control it is.
  it('draws every disabled control at one opacity', async () => {
    const { page, errors } = await openConfigPage(browser, {
      cards: [{ name: 'Studio A', zone: '' }],
      refusals: { get_ws_api_settings: 'settings unreadable' },
    });
    const looks = async (controls) => {
      const seen = {};
      for (const [name, selector] of Object.entries(controls)) {
        seen[name] = await page.locator(selector).evaluate((e) => {
          const control = e.matches('label') ? e.querySelector('input') : e;
          return `${control.disabled} ${getComputedStyle(e).opacity}`;
        });
      }
      return seen;
    };
    const dimmed = (controls) => Object.fromEntries(Object.keys(controls).map((n) => [n, 'true 0.45']));

    await openConfig(page, 'players');
    const players = {
      'location selector': '#cfg-location',
      'Clear zones': '#ta-config button:has-text("Clear zones")',
      'one card fewer': '[data-step="down"]',
      "the bottom bar's location selector": '#ta-location-button',
    };
    assert.deepEqual(await looks(players), dimmed(players));
    await page.locator('#ta-config [data-tab="zones"]').click();
    const zones = { 'Add zone': '[data-action="add-zone"]' };
    assert.deepEqual(await looks(zones), dimmed(zones));
    await page.locator('#ta-config [data-tab="system"]').click();
    await page.waitForFunction(() => window.__calls.includes('get_ws_api_settings'));
    await settle(page);
    const system = {
      'UDP port': '#cfg-udp-port',
      'UDP switch': '#cfg-udp-enabled-label',
      token: '#cfg-ws-token',
    };
    assert.deepEqual(await looks(system), dimmed(system));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('names a card left blank after its zone, or by its position without one', async () => {
    const { page, errors } = await openConfigPage(browser, {
      cards: [
        { name: 'Stage Left', zone: 'Studio A' },
        { name: 'Lounge', zone: 'Lounge' },
        { name: 'Spare', zone: '' },
      ],
    });
    await openConfig(page);
    const cases = [
      { n: 1, typed: '', name: 'Studio A' },
      { n: 3, typed: '   ', name: 'Player 3' },
      { n: 2, typed: ' Bar ', name: ' Bar ' },
    ];
    for (const c of cases) {
      const field = page.locator('#ta-config').getByLabel(`Player ${c.n}`, { exact: true });
      await field.fill(c.typed);
      await field.blur();
      assert.equal(await field.inputValue(), c.name, `card ${c.n}`);
      const [last] = (await sent(page, 'save_settings')).slice(-1);
      assert.equal(last.settings.players[c.n - 1].name, c.name, `card ${c.n}`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps the card count within 1 to 99', async () => {
    const { page, errors } = await openConfigPage(browser);
    await openConfig(page);
    const count = page.locator('#cfg-players');
    const cardCount = () => page.locator('#ta-config [data-card]').count();
    for (const typed of ['100', '0', '2.5', '']) {
      await commit(count, typed);
      assert.equal(await count.inputValue(), '1', JSON.stringify(typed));
      assert.equal(await cardCount(), 1, JSON.stringify(typed));
    }
    assert.deepEqual(await sent(page, 'sonos_set_players'), [
      { players: [{ id: 'card-1', name: 'Studio A', ip: zoneIp(1) }] },
    ]);
    assert.equal(await page.locator('[data-step="down"]').isDisabled(), true);

    await commit(count, '99');
    assert.equal(await cardCount(), 99);
    assert.equal(await page.locator('[data-step="up"]').isDisabled(), true);
    assert.equal(await page.locator('[data-step="down"]').isDisabled(), false);
    await page.locator('[data-step="down"]').click();
    assert.equal(await count.inputValue(), '98');
    const [, , last] = await sent(page, 'sonos_set_players');
    assert.equal(last.players.length, 98);
    assert.equal(last.players[97].name, 'Player 98');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('cancels a location name with Escape and closes the panel with a second one', async () => {
    const hall = [{ name: 'Studio A', ip: zoneIp(1), zone: 'Studio A' }];
    const locations = [{ id: 'loc-1', name: 'Hall', players: hall }];
    const { page, errors } = await openConfigPage(browser, { locations });
    await openConfig(page, 'zones');
    const rename = page.locator('[data-rename="loc-1"]');
    await rename.click();
    const field = page.locator('#ta-config [data-location="loc-1"] input');
    assert.equal(await field.inputValue(), 'Hall');
    assert.deepEqual(
      await field.evaluate((input) => [
        document.activeElement === input,
        input.selectionStart,
        input.selectionEnd,
      ]),
      [true, 0, 4],
    );
    await field.fill('Foyer');
    await page.keyboard.press('Escape');
    await settle(page);
    // A closing drawer stays in the page, inert, while it slides out.
    assert.equal(await page.locator('#ta-config:not([inert])').count(), 1);
    assert.equal(await field.count(), 0);
    assert.equal(await page.locator('[data-location="loc-1"] .name').textContent(), 'Hall');
    assert.deepEqual(await savedLocations(page), []);

    await page.keyboard.press('Escape');
    await page.locator('#ta-config').waitFor({ state: 'detached' });

    // Enter commits: a new name makes a location of the cards on screen.
    await openConfig(page);
    await page.locator('[data-action="save-location"]').click();
    await page.keyboard.type('Foyer');
    await page.keyboard.press('Enter');
    await page.locator('[data-location] .name', { hasText: 'Foyer' }).waitFor();
    assert.deepEqual(
      (await savedLocations(page)).at(-1).map(({ name, players }) => [name, players.length]),
      [
        ['Hall', 1],
        ['Foyer', 1],
      ],
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('adds a zone by its address, with a notice for a bad or silent address', async () => {
    const { page, errors } = await openConfigPage(browser);
    await openConfig(page, 'zones');
    const field = page.locator('#cfg-manual-zone');
    const notice = page.locator('[data-warning="add-zone"]');
    const found = {
      zones: [
        { name: 'Studio A', ip: zoneIp(1), uuid: 'RINCON_1', coordinator: '' },
        { name: 'Annex', ip: '127.0.9.40', uuid: 'RINCON_40', coordinator: '' },
      ],
    };
    const cases = [
      { typed: '10.0.0.256', notice: 'Enter an address like 192.168.1.50.' },
      {
        typed: ' 127.0.9.40 ',
        answer: { zones: [] },
        notice: 'No Sonos zone answered at 127.0.9.40.',
      },
      { typed: '127.0.9.40', answer: found, field: '', toast: '2 zone(s) now known.' },
    ];
    for (const c of cases) {
      if (c.answer) await answer(page, 'sonos_add_zone', c.answer);
      const before = (await toastsShown(page)).length;
      await commit(field, c.typed);
      await settle(page);
      const shown = (await notice.count()) > 0 ? await notice.textContent() : '';
      assert.equal(shown, c.notice ?? '', c.typed);
      assert.equal(await field.inputValue(), c.field ?? c.typed, c.typed);
      const toasts = (await toastsShown(page)).slice(before);
      assert.deepEqual(toasts, c.toast ? [['info', c.toast]] : [], c.typed);
    }
    assert.deepEqual(await sent(page, 'sonos_add_zone'), [
      { ip: '127.0.9.40' },
      { ip: '127.0.9.40' },
    ]);
    const listed = await page
      .locator('[data-zone]')
      .evaluateAll((rows) => rows.map((row) => row.dataset.zone));
    assert.deepEqual(listed, [zoneIp(1), '127.0.9.40']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('saves the playlist switches and warns of randomize without automation', async () => {
    const { page, errors } = await openConfigPage(browser);
    await openConfig(page, 'playlist');
    const idle = page.locator('[data-warning="randomize-idle"]');
    const steps = [
      { click: '#cfg-randomize-label', saved: { automation: false, randomize: true }, idle: 1 },
      { click: '#cfg-automation-label', saved: { automation: true, randomize: true }, idle: 0 },
      { click: '#cfg-automation-label', saved: { automation: false, randomize: true }, idle: 1 },
    ];
    for (const step of steps) {
      await page.locator(step.click).click();
      await settle(page);
      const saved = (await sent(page, 'save_settings')).filter(({ settings }) => settings.playlist);
      assert.deepEqual(saved.at(-1).settings.playlist, step.saved, step.click);
      assert.equal(await idle.count(), step.idle, step.click);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('loads a location chosen in the Players tab and names it in a toast', async () => {
    const hall = [
      { name: 'Studio A', ip: zoneIp(1), zone: 'Studio A' },
      { name: 'Lounge', ip: zoneIp(2), zone: 'Lounge' },
    ];
    const { page, errors } = await openConfigPage(browser, {
      locations: [{ id: 'loc-1', name: 'Hall', players: hall }],
    });
    await openConfig(page);
    const selector = page.locator('#cfg-location');
    assert.deepEqual(await selector.locator('option').allTextContents(), [
      'Not saved as a location',
      'Hall',
    ]);
    await selector.selectOption('loc-1');
    await page.locator('#ta-config [data-card]').nth(1).waitFor();
    assert.deepEqual(await toastsShown(page), [['info', 'Loaded “Hall”']]);
    assert.deepEqual(await selector.locator('option').allTextContents(), ['Hall']);
    const [, loaded] = await sent(page, 'sonos_set_players');
    assert.deepEqual(loaded.players.map(({ ip }) => ip), [zoneIp(1), zoneIp(2)]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the add-zone notice in the language chosen after it', async () => {
    const { page, errors } = await openConfigPage(browser, {
      answers: { sonos_add_zone: { zones: [] } },
    });
    const notice = page.locator('[data-warning="add-zone"]');
    const cases = [
      {
        typed: '10.0.0.256',
        en: 'Enter an address like 192.168.1.50.',
        de: 'Geben Sie eine Adresse wie 192.168.1.50 ein.',
      },
      {
        typed: '127.0.9.77',
        en: 'No Sonos zone answered at 127.0.9.77.',
        de: 'Unter 127.0.9.77 hat keine Sonos-Zone geantwortet.',
      },
    ];
    const pickLanguage = async (code) => {
      await page.locator('#ta-language-button').click();
      await page.locator(`#ta-language-list [role="option"][lang="${code}"]`).click();
    };
    for (const c of cases) {
      await openConfig(page, 'zones');
      await commit(page.locator('#cfg-manual-zone'), c.typed);
      await notice.waitFor();
      assert.equal(await notice.textContent(), c.en, c.typed);
      await closeConfig(page);
      await pickLanguage('de');
      await openConfig(page);
      assert.equal(await notice.textContent(), c.de, c.typed);
      await page.keyboard.press('Escape');
      await page.locator('#ta-config').waitFor({ state: 'detached' });
      await pickLanguage('en');
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('reopens on the same tab with the same values', async () => {
    const { page, errors } = await openConfigPage(browser, {
      answers: { sonos_add_zone: { zones: [] } },
    });
    await openConfig(page, 'zones');
    await commit(page.locator('#cfg-manual-zone'), '127.0.9.77');
    await page.locator('[data-warning="add-zone"]').waitFor();
    await page.locator('[data-tab="system"]').click();
    await commit(page.locator('#cfg-udp-port'), '47020');
    await page.locator('[data-tab="zones"]').click();
    await closeConfig(page);

    await openConfig(page);
    assert.equal(await page.locator('[aria-selected="true"]').getAttribute('data-tab'), 'zones');
    assert.equal(await page.locator('#cfg-manual-zone').inputValue(), '127.0.9.77');
    assert.equal(
      await page.locator('[data-warning="add-zone"]').textContent(),
      'No Sonos zone answered at 127.0.9.77.',
    );
    await page.locator('[data-tab="system"]').click();
    assert.equal(await page.locator('#cfg-udp-port').inputValue(), '47020');
    // The settings were read at the first opening only.
    assert.equal((await sent(page, 'get_udp_settings')).length, 1);
    assert.equal((await sent(page, 'get_ws_api_settings')).length, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('runs the quick zone search on an opening only while no search has run', async () => {
    const cases = [
      // Start-up's own search ran: the panel starts none.
      {
        name: 'after start-up search',
        refusals: {},
        searches: [[{ deep: false }], [{ deep: false }]],
      },
      // Start-up ended before its search: the first opening makes up for it, once.
      {
        name: 'start-up without search',
        refusals: { sonos_set_players: 'no players' },
        searches: [[], [{ deep: false }]],
      },
    ];
    for (const c of cases) {
      const { page } = await openConfigPage(browser, { refusals: c.refusals });
      await settle(page);
      assert.deepEqual(await sent(page, 'sonos_discover'), c.searches[0], c.name);
      await openConfig(page);
      await page.waitForFunction(() => window.__calls.includes('sonos_discover'));
      await closeConfig(page);
      await openConfig(page);
      await settle(page);
      assert.deepEqual(await sent(page, 'sonos_discover'), c.searches[1], c.name);
      await page.close();
    }
  });

  it('draws every tab in both modes without a page error', async () => {
    const { page, errors } = await openConfigPage(browser, CONFIG_SHOWCASE);
    await openConfig(page);
    for (const mode of ['light', 'dark']) {
      await page.evaluate((mode) => (document.documentElement.dataset.mode = mode), mode);
      for (const tab of CONFIG_TABS) {
        await page.locator(`#ta-config [data-tab="${tab}"]`).click();
        await page.locator(`#cfg-tabpanel[aria-labelledby="cfg-tab-${tab}"]`).waitFor();
        const drawn = await page
          .locator('#cfg-tabpanel')
          .evaluate((panel) => panel.getBoundingClientRect().height > 0 && panel.innerText.trim() !== '');
        assert.equal(drawn, true, `${tab} in ${mode}`);
      }
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});
