// A stand-in shell for the card tests: a household of fake zones on loopback
// addresses, every call recorded with its arguments, status reports delivered on
// demand, and browse answers that can be held and released in any order.
import { item } from '../fixtures.mjs';
import { openPage } from './harness.mjs';

// Runs in the page, after the harness's own shell, and takes its place.
function household({ players, zones, browse, holdBrowse, artwork }) {
  const calls = [];
  const held = [];
  const handlers = {};
  const answers = {
    load_settings: { players },
    save_settings: null,
    sonos_set_players: null,
    sonos_discover: { zones },
    sonos_transport: true,
    sonos_set_volume: true,
    sonos_set_mute: true,
    sonos_seek: true,
    sonos_play_item: true,
    sonos_group_join: true,
    sonos_leave_group: true,
    app_version: '35.0924',
  };
  function browseAnswer(args) {
    const key = args.arg ? `${args.kind}:${args.arg}` : args.kind;
    return structuredClone(browse[key] ?? { ok: true, items: [] });
  }
  window.__calls = [];
  window.__sent = calls;
  window.__held = held;
  window.__emit = (event, payload) => {
    for (const handler of handlers[event] ?? []) handler(payload);
  };
  // Answers the held browse request at that position of the ones still held.
  window.__release = (position) => {
    const [request] = held.splice(position, 1);
    request.resolve(browseAnswer(request.args));
  };
  window.__TAVORI_IPC__ = {
    invoke(command, args = {}) {
      calls.push({ command, args: structuredClone(args) });
      window.__calls.push(command);
      if (command === 'sonos_browse') {
        if (!holdBrowse) return Promise.resolve(browseAnswer(args));
        return new Promise((resolve) => held.push({ args, resolve }));
      }
      if (command === 'sonos_artwork') return Promise.resolve(artwork[args.artKey] ?? '');
      if (command in answers) return Promise.resolve(structuredClone(answers[command]));
      return Promise.reject(`Command ${command} not found`);
    },
    listen(event, handler) {
      (handlers[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
  };
}

export const zoneIp = (n) => `127.0.9.${n}`;

export function playlist(title, patch = {}) {
  return item(title, {
    upnpClass: 'object.container.playlistContainer',
    uri: `file:///jffs/settings/savedqueues.rsq#${title}`,
    isContainer: true,
    ...patch,
  });
}

export function report(n, patch = {}) {
  return {
    id: `card-${n}`,
    ip: zoneIp(n),
    online: true,
    state: 'PLAYING',
    title: 'Blue in Green',
    artist: 'Miles Davis',
    album: 'Kind of Blue',
    durationMs: 337000,
    positionMs: 61000,
    volume: 30,
    muted: false,
    artKey: '',
    coordinatorUuid: '',
    uuid: `RINCON_${n}`,
    ...patch,
  };
}

// The players of `cards` ({name, zone, loaded?} each, zone '' for none), card n at
// zoneIp(n), and the zones those with a zone stand for.
export function householdOf(cards) {
  const players = cards.map((card, i) => ({
    id: `card-${i + 1}`,
    name: card.name,
    ip: card.zone ? zoneIp(i + 1) : '',
    zone: card.zone,
    ...(card.loaded ? { loaded: card.loaded } : {}),
  }));
  const zones = players
    .map(({ zone, ip }, i) => ({ name: zone, ip, uuid: `RINCON_${i + 1}`, coordinator: '' }))
    .filter((zone) => zone.ip !== '');
  return { players, zones };
}

// `cards`: one entry per card, {name, zone} (a card without zone has zone '').
export async function openHousehold(
  browser,
  {
    cards = [{ name: 'Studio A', zone: 'Studio A' }],
    browse = {},
    holdBrowse = false,
    artwork = {},
    storage,
  } = {},
) {
  const { players, zones } = householdOf(cards);
  const opened = await openPage(browser, {
    storage,
    prepare: (page) =>
      page.addInitScript(household, { players, zones, browse, holdBrowse, artwork }),
  });
  await opened.page.locator('#ta-cards').waitFor();
  await opened.page.locator('#ta-splash').waitFor({ state: 'detached' });
  return opened;
}

export const emitStatus = (page, event) =>
  page.evaluate((event) => window.__emit('sonos://status', event), event);

export const sent = (page, command) =>
  page.evaluate(
    (command) => window.__sent.filter((call) => call.command === command).map((call) => call.args),
    command,
  );
