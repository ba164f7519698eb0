// A stand-in shell for the Configuration panel's tests: a settings document, a
// household of zones, the remote-control servers' commands, every call recorded
// with its arguments, and any answer changed or turned into a refusal on demand.
import { openPage } from './harness.mjs';
import { householdOf } from './card_bridge.mjs';

export { sent, zoneIp } from './card_bridge.mjs';

// Runs in the page, after the harness's own shell, and takes its place.
function configShell({ settings, zones, answers, refusals }) {
  const table = {
    load_settings: settings,
    save_settings: null,
    sonos_set_players: null,
    sonos_discover: { zones },
    sonos_add_zone: { zones: [] },
    app_version: '35.0924',
    get_udp_settings: { port: 9257, enabled: true },
    get_ws_api_settings: { port: 9258, enabled: false, faderMaxPlus10Db: false, token: '' },
    ws_api_status: { running: false, error: '' },
    set_udp_settings: null,
    set_ws_api_settings: null,
    ...answers,
  };
  const refused = { ...refusals };
  window.__calls = [];
  window.__sent = [];
  window.__answer = (command, value) => {
    delete refused[command];
    table[command] = value;
  };
  window.__refuse = (command, text) => (refused[command] = text);
  window.__TAVORI_IPC__ = {
    invoke(command, args = {}) {
      window.__sent.push({ command, args: structuredClone(args) });
      window.__calls.push(command);
      if (command in refused) return Promise.reject(refused[command]);
      if (command in table) return Promise.resolve(structuredClone(table[command]));
      return Promise.reject(`Command ${command} not found`);
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
}

// `cards`: {name, zone} per card ('' for none), card n at zoneIp(n); `zones`: the
// zones the search finds, by default those of the cards.
export async function openConfigPage(
  browser,
  {
    cards = [{ name: 'Studio A', zone: 'Studio A' }],
    zones,
    locations = [],
    answers = {},
    refusals = {},
  } = {},
) {
  const household = householdOf(cards);
  const { players } = household;
  const known = zones ?? household.zones;
  const opened = await openPage(browser, {
    prepare: (page) =>
      page.addInitScript(configShell, {
        settings: { players, locations },
        zones: known,
        answers,
        refusals,
      }),
  });
  await opened.page.locator('#ta-shell').waitFor();
  await opened.page.locator('#ta-splash').waitFor({ state: 'detached' });
  await opened.page.evaluate(recordToasts);
  return opened;
}

export async function openConfig(page, tab) {
  await page.locator('#ta-menu-button').click();
  await page.locator('#ta-menu [data-panel="config"]').click();
  await page.locator('#ta-config').waitFor();
  if (tab) await page.locator(`#ta-config [data-tab="${tab}"]`).click();
}

export async function closeConfig(page) {
  await page.locator('#ta-config button[aria-label="Close"]').click();
  await page.locator('#ta-config').waitFor({ state: 'detached' });
}

export const answer = (page, command, value) =>
  page.evaluate(([command, value]) => window.__answer(command, value), [command, value]);

export const refuse = (page, command, text) =>
  page.evaluate(([command, text]) => window.__refuse(command, text), [command, text]);

// Every toast shown since the page opened, [kind, text], also those already gone.
export const toastsShown = (page) => page.evaluate(() => window.__toasts);

function recordToasts() {
  window.__toasts = [];
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes)
        if (node.classList?.contains('toast'))
          window.__toasts.push([node.dataset.kind, node.textContent.trim()]);
  }).observe(document.getElementById('ta-toaster'), { childList: true });
}
