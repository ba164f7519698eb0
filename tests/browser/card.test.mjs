// The card view in a real browser through the real PlayerCard, against a stand-in
// shell: browse answers out of order, the group menu, seeking and volume by
// dragging, and the bodies of a zone that is connecting or does not answer.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { item } from '../fixtures.mjs';
import { useBrowser } from './harness.mjs';
import {
  emitStatus,
  openHousehold,
  playlist,
  report,
  sent,
  zoneIp,
} from './card_bridge.mjs';

const favourites = [item('Radio Paradise'), item('So What', { durationMs: 562000 })];
const playlists = [playlist('Foyer Evening'), playlist('Gala Dinner')];
const tracks = [item('Naima'), item('Take Five'), item('Round Midnight')];
const browse = {
  favorites: { ok: true, items: favourites },
  playlists: { ok: true, items: playlists },
  'playlist:id-Foyer Evening': { ok: true, items: tracks },
  'playlist:id-Gala Dinner': { ok: true, items: [item('Waltz')] },
};

describe('card view in the browser', () => {
  const browser = useBrowser();

  const card = (page, n = 1) => page.locator(`#ta-card-card-${n}`);
  const rowTitles = (page) => card(page).locator('.row .title').allInnerTexts();
  const heldKinds = (page) =>
    page.evaluate(() => window.__held.map(({ args }) => [args.kind, args.arg]));
  const release = (page, position) => page.evaluate((at) => window.__release(at), position);
  const savedTakes = async (page) =>
    (await sent(page, 'save_settings'))
      .filter(({ settings }) => 'players' in settings)
      .map(({ settings }) => settings.players[0].loaded)
      .filter((loaded) => loaded !== undefined);

  it('shows only the answer to the latest browse request of a card', async () => {
    const { page, errors } = await openHousehold(browser(), { browse, holdBrowse: true });
    // The start-up asks for the remote protocols' favourites, and again after its
    // discovery while the list is still empty.
    await page.waitForFunction(() => window.__held.length === 2);
    await release(page, 0);
    await release(page, 0);
    await emitStatus(page, report(1, { state: 'STOPPED' }));
    await page.waitForFunction(() => window.__held.length === 1);
    await card(page).locator('[data-tab="playlists"]').click();
    assert.deepEqual(await heldKinds(page), [
      ['favorites', ''],
      ['playlists', ''],
    ]);
    await release(page, 1);
    await card(page).locator('.row').first().waitFor();
    assert.deepEqual(await rowTitles(page), ['Foyer Evening', 'Gala Dinner']);
    // The favourites answer comes last and must not replace the playlists.
    await release(page, 0);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
    assert.deepEqual(await rowTitles(page), ['Foyer Evening', 'Gala Dinner']);

    // Opening one playlist, then the other before the first answers: only the
    // second is shown and loaded into the card.
    await card(page).locator('.row', { hasText: 'Foyer Evening' }).click();
    await card(page).locator('[data-back]').click();
    assert.deepEqual(await heldKinds(page), [
      ['playlist', 'id-Foyer Evening'],
      ['playlists', ''],
    ]);
    await release(page, 1);
    await card(page).locator('.row', { hasText: 'Gala Dinner' }).click();
    // The first playlist's tracks arrive while the second is open.
    await release(page, 0);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
    assert.deepEqual(await rowTitles(page), []);
    assert.equal(await card(page).locator('.list .state').innerText(), 'Loading…');
    assert.deepEqual(await savedTakes(page), []);
    await release(page, 0);
    await card(page).locator('.row', { hasText: 'Waltz' }).waitFor();
    assert.deepEqual(await rowTitles(page), ['Waltz']);
    assert.equal(await card(page).locator('[data-badge]').innerText(), 'Loaded');
    const [take] = await savedTakes(page);
    assert.equal(take.item.title, 'Gala Dinner');
    assert.deepEqual([take.started, take.track.index, take.track.item.title], [false, 1, 'Waltz']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('loads a clicked entry, and Play sends it once and then resumes the zone', async () => {
    const { page, errors } = await openHousehold(browser(), { browse });
    await emitStatus(page, report(1, { state: 'STOPPED' }));
    const row = card(page).locator('.row', { hasText: 'So What' });
    await row.click();
    assert.equal(await row.getAttribute('aria-pressed'), 'true');
    assert.equal(await row.getAttribute('title'), 'Load So What into the player');
    assert.equal(await card(page).locator('[data-badge]').innerText(), 'Loaded');
    assert.deepEqual(await sent(page, 'sonos_play_item'), []);
    const play = card(page).locator('[data-transport="play-pause"]');
    assert.equal(await play.getAttribute('aria-label'), 'Play');
    await play.click();
    await play.click();
    await page.waitForFunction(() => window.__sent.some((c) => c.command === 'sonos_transport'));
    const [request] = await sent(page, 'sonos_play_item');
    assert.deepEqual([request.uri, request.track], [favourites[1].uri, 0]);
    assert.deepEqual(await sent(page, 'sonos_transport'), [{ id: 'card-1', action: 'play' }]);
    assert.equal(await card(page).locator('[data-badge]').innerText(), 'STOPPED');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('closes the group menu on a press outside the card, not inside it', async () => {
    const { page, errors } = await openHousehold(browser(), {
      cards: [
        { name: 'Studio A', zone: 'Studio A' },
        { name: 'Lounge', zone: 'Lounge' },
      ],
      browse,
    });
    await emitStatus(page, report(1));
    await emitStatus(page, report(2));
    const button = card(page).locator('[aria-label="Group with …"]');
    const menu = card(page).locator('[role="menu"]');
    const discoveries = async () => (await sent(page, 'sonos_discover')).length;
    const before = await discoveries();

    await button.click();
    await menu.waitFor();
    assert.equal(await discoveries(), before + 1);
    assert.deepEqual(await menu.locator('[role="menuitem"]').allInnerTexts(), ['Lounge']);
    await menu.locator('.heading').click();
    await card(page).locator('[data-now-playing]').click();
    assert.equal(await menu.count(), 1);
    await card(page, 2).locator('[data-now-playing]').click();
    assert.equal(await menu.count(), 0);

    await button.click();
    await page.mouse.click(1200, 30);
    assert.equal(await menu.count(), 0);

    await button.click();
    await menu.locator('[role="menuitem"]').click();
    assert.equal(await menu.count(), 0);
    assert.deepEqual(await sent(page, 'sonos_group_join'), [
      { uuid: 'RINCON_1', targetUuid: 'RINCON_2' },
    ]);
    const spine = page.locator('button#ta-card-card-1');
    assert.equal(await spine.getAttribute('aria-label'), 'Leave the group with Lounge');
    assert.equal(await spine.innerText(), '›\nStudio A → Lounge');
    await spine.click();
    await page.waitForFunction(() => window.__sent.some((c) => c.command === 'sonos_leave_group'));
    assert.deepEqual(await sent(page, 'sonos_leave_group'), [{ id: 'card-1' }]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Presses the slider at `from` of its width, drags to each of `to` in turn, and
  // calls `during` before letting go.
  async function drag(page, slider, from, to, during) {
    const box = await slider.boundingBox();
    const at = (share) => [box.x + box.width * share, box.y + box.height / 2];
    await page.mouse.move(...at(from));
    await page.mouse.down();
    for (const share of to) await page.mouse.move(...at(share), { steps: 4 });
    await during();
    await page.mouse.up();
  }

  it('seeks once, where the progress slider is let go', async () => {
    const { page, errors } = await openHousehold(browser(), { browse });
    const paused = { state: 'PAUSED_PLAYBACK', positionMs: 60000, durationMs: 300000 };
    await emitStatus(page, report(1, paused));
    const slider = card(page).locator('[data-progress] input');
    const position = card(page).locator('[data-position]');
    assert.equal(await position.innerText(), '1:00');
    assert.equal(await card(page).locator('[data-duration]').innerText(), '5:00');

    await drag(page, slider, 0.2, [0.5, 0.75], async () => {
      assert.deepEqual(await sent(page, 'sonos_seek'), []);
      assert.notEqual(await position.innerText(), '1:00');
    });
    await page.waitForFunction(() => window.__sent.some((c) => c.command === 'sonos_seek'));
    const seeks = await sent(page, 'sonos_seek');
    assert.equal(seeks.length, 1);
    const { positionMs } = seeks[0];
    assert.equal(positionMs % 1000, 0);
    assert.ok(positionMs > 200000 && positionMs < 250000, `sought to ${positionMs}`);
    assert.equal(await slider.inputValue(), String(positionMs));
    const minutes = Math.floor(positionMs / 60000);
    const seconds = String((positionMs / 1000) % 60).padStart(2, '0');
    assert.equal(await position.innerText(), `${minutes}:${seconds}`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('sends the volume once, at the level the slider is let go at', async () => {
    const { page, errors } = await openHousehold(browser(), { browse });
    await emitStatus(page, report(1, { volume: 30 }));
    const slider = card(page).locator('input[aria-label="Volume"]');
    const level = card(page).locator('[data-volume]');
    assert.equal(await level.innerText(), '30');

    await drag(page, slider, 0.3, [0.6, 0.9, 0.8], async () => {
      assert.deepEqual(await sent(page, 'sonos_set_volume'), []);
      assert.notEqual(await level.innerText(), '30');
    });
    await page.waitForFunction(() => window.__sent.some((c) => c.command === 'sonos_set_volume'));
    const writes = await sent(page, 'sonos_set_volume');
    assert.equal(writes.length, 1);
    assert.ok(writes[0].volume > 70 && writes[0].volume < 90, `level ${writes[0].volume}`);
    assert.equal(await level.innerText(), String(writes[0].volume));

    await card(page).locator('[aria-label="Mute"]').click();
    assert.deepEqual(await sent(page, 'sonos_set_mute'), [{ id: 'card-1', mute: true }]);
    assert.equal(await card(page).locator('[aria-label="Unmute"]').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the connecting, offline and no-zone bodies, "offline" in every language', async () => {
    const { page, errors } = await openHousehold(browser(), {
      cards: [
        { name: 'Terrasse', zone: 'Terrasse' },
        { name: 'Küche', zone: '' },
      ],
      browse,
      storage: { 'ixo.locale': 'de' },
    });
    const badge = card(page).locator('[data-badge]');
    const notice = (n) => card(page, n).locator('[role="status"]');
    const opacity = () => card(page).evaluate((element) => getComputedStyle(element).opacity);
    assert.equal(await badge.innerText(), '…');
    const connecting = await notice(1).innerText();
    assert.notEqual(connecting, 'Connecting…');
    assert.equal(await opacity(), '1');
    assert.equal(await card(page, 2).locator('[data-badge]').innerText(), '—');
    assert.notEqual(await notice(2).innerText(), '');

    // A card with no status yet turns offline at its first offline report.
    await emitStatus(page, report(1, { online: false }));
    assert.equal(await badge.innerText(), 'offline');
    const offline = await notice(1).innerText();
    assert.notEqual(offline, connecting);
    assert.ok(offline.includes(zoneIp(1)), offline);
    await page.waitForFunction(
      () => getComputedStyle(document.getElementById('ta-card-card-1')).opacity < 1,
    );
    assert.equal(await card(page).locator('[data-browser]').count(), 0);

    await emitStatus(page, report(1));
    assert.equal(await badge.innerText(), 'PLAYING');
    assert.equal(await card(page).locator('[data-browser]').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows what a zone reported while its card was far out of sight once it scrolls in', async () => {
    const cards = Array.from({ length: 12 }, (_, i) => ({ name: `Zone ${i + 1}`, zone: `Z${i}` }));
    const { page, errors } = await openHousehold(browser(), { cards, browse });
    for (let n = 1; n <= cards.length; n += 1) await emitStatus(page, report(n));
    const last = card(page, cards.length);
    await last.locator('[data-now-playing] .title').waitFor();
    // Far beyond the strip's right edge, the last card's zone moves on.
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 100))),
    );
    await emitStatus(
      page,
      report(cards.length, { title: 'Late Song', state: 'PAUSED_PLAYBACK', positionMs: 100000 }),
    );
    await last.evaluate((element) => element.scrollIntoView());
    await page.waitForFunction(
      (id) => {
        const shown = document.getElementById(id);
        return (
          shown.querySelector('[data-now-playing] .title').textContent === 'Late Song' &&
          shown.querySelector('[data-position]').textContent === '1:40' &&
          shown.querySelector('[data-badge]').textContent.trim() === 'PAUSED_PLAYBACK'
        );
      },
      `ta-card-card-${cards.length}`,
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the English texts of the connecting and offline bodies', async () => {
    const { page, errors } = await openHousehold(browser(), { browse });
    const notice = card(page).locator('[role="status"] p');
    assert.deepEqual(await notice.allInnerTexts(), ['Connecting…']);
    await emitStatus(page, report(1, { online: false }));
    assert.deepEqual(await notice.allInnerTexts(), [
      'Zone not reachable',
      `The speaker at ${zoneIp(1)} did not answer.`,
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
