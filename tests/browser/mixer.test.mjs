// The mixer row in a real browser against a stand-in shell: fader drags at the ends
// of the travel, one level per animation frame, the keys, strips that ignore input,
// the volume throttle behind a drag, the toggle's save, and screenshots in both modes.
import { mkdir } from 'node:fs/promises';
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { item } from '../fixtures.mjs';
import { useBrowser } from './harness.mjs';
import { emitStatus, openHousehold, report, sent } from './card_bridge.mjs';

const SHOTS = process.env.TAVORI_MIXER_SHOTS;

const cued = { item: item('Naima'), started: false };
const household = [
  { name: 'Studio A', zone: 'Studio A', loaded: cued },
  { name: 'Lounge', zone: 'Lounge' },
  { name: 'Foyer with a very long name', zone: 'Foyer', loaded: cued },
  { name: 'Terrace', zone: 'Terrace' },
  { name: 'Kitchen', zone: '' },
];

describe('mixer in the browser', () => {
  const browser = useBrowser();

  const fader = (page, n) => page.locator(`[data-strip="${n}"] [role="slider"]`);
  const readout = (page, n) => page.locator(`[data-strip="${n}"] [data-readout]`).innerText();
  const level = async (page, n) => Number(await fader(page, n).getAttribute('aria-valuenow'));
  const volumes = async (page, id) =>
    (await sent(page, 'sonos_set_volume')).filter((w) => w.id === id).map((w) => w.volume);

  async function openMixer(options = {}) {
    const opened = await openHousehold(browser(), { cards: household.slice(0, 1), ...options });
    await opened.page.locator('#ta-mixer-toggle').click();
    await opened.page.locator('#ta-mixer').waitFor();
    await opened.page.waitForFunction(
      () => document.getElementById('ta-mixer-row').getBoundingClientRect().height === 240,
    );
    return opened;
  }

  // Presses the fader at `y` pixels from its body's top and lets go there.
  async function pressAt(page, n, fromTop) {
    const box = await fader(page, n).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + fromTop(box.height));
    await page.mouse.down();
    await page.mouse.up();
  }

  it('reads silence at the bottom, 1 % a pixel above it and 100 % at the top', async () => {
    const { page, errors } = await openMixer();
    await emitStatus(page, report(1, { volume: 30 }));
    assert.equal(await level(page, 1), 30);
    assert.equal(await readout(page, 1), '-10 dB');
    const slider = fader(page, 1);
    assert.equal(await slider.getAttribute('aria-valuetext'), '30 %');
    assert.equal(await slider.getAttribute('aria-label'), 'Studio A Volume');
    assert.deepEqual(
      [await slider.getAttribute('aria-valuemin'), await slider.getAttribute('aria-valuemax')],
      ['0', '100'],
    );

    // 10 px of the body at each end lie outside the travel.
    await pressAt(page, 1, (height) => height - 10);
    assert.equal(await level(page, 1), 0);
    assert.equal(await readout(page, 1), '−∞ dB');
    await pressAt(page, 1, (height) => height - 11);
    assert.equal(await level(page, 1), 1);
    assert.equal(await readout(page, 1), '-40 dB');
    // The press at 1 % lands inside the throttle's window after the first: it goes
    // out when the window ends, and a press before that would replace it.
    await page.waitForFunction(() => {
      const writes = window.__sent.filter((c) => c.command === 'sonos_set_volume');
      return writes.at(-1)?.args.volume === 1;
    });
    await pressAt(page, 1, () => 10);
    assert.equal(await level(page, 1), 100);
    assert.equal(await readout(page, 1), '0 dB');
    await page.waitForFunction(() => {
      const writes = window.__sent.filter((c) => c.command === 'sonos_set_volume');
      return writes.at(-1)?.args.volume === 100;
    });
    // The throttle sends the first press at once and keeps only the latest after it.
    const writes = await volumes(page, 'card-1');
    assert.equal(writes[0], 0);
    assert.ok(writes.includes(1), `writes ${writes}`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('computes at most one level per animation frame however fast the pointer moves', async () => {
    const { page, errors } = await openMixer();
    await emitStatus(page, report(1, { volume: 30 }));
    const box = await fader(page, 1).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    // Moves in tasks of their own, many per frame; each level shown is one change of
    // aria-valuenow, counted against the frame it appears in.
    const counts = await fader(page, 1).evaluate(
      (body, { top, height }) =>
        new Promise((done) => {
          let frameNumber = 0;
          let running = true;
          const tick = () => {
            frameNumber += 1;
            if (running) requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
          const changes = new Map();
          const observer = new MutationObserver((records) => {
            for (const _ of records) changes.set(frameNumber, (changes.get(frameNumber) ?? 0) + 1);
          });
          observer.observe(body, { attributes: true, attributeFilter: ['aria-valuenow'] });
          const moves = 300;
          let sent = 0;
          const next = () => {
            const y = top + 10 + ((height - 20) * (sent % 97)) / 97;
            body.dispatchEvent(
              new PointerEvent('pointermove', { pointerId: 1, clientY: y, bubbles: true }),
            );
            sent += 1;
            if (sent < moves) return setTimeout(next, 0);
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                running = false;
                observer.disconnect();
                done({ moves, frames: frameNumber, perFrame: [...changes.values()] });
              }),
            );
          };
          next();
        }),
      { top: box.y, height: box.height },
    );
    await page.mouse.up();
    const total = counts.perFrame.reduce((sum, n) => sum + n, 0);
    assert.ok(total >= 2, `levels ${total}`);
    assert.ok(counts.frames < counts.moves, `frames ${counts.frames} for ${counts.moves} moves`);
    assert.ok(Math.max(...counts.perFrame) <= 1, `per frame ${counts.perFrame}`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('steps by 1 or 10 with the arrows, to the ends with Home and End', async () => {
    const { page, errors } = await openMixer();
    await emitStatus(page, report(1, { volume: 30 }));
    await fader(page, 1).focus();
    const prevented = [];
    await page.evaluate(() => {
      window.__prevented = [];
      window.addEventListener('keydown', (e) => {
        if (e.key !== 'Shift') window.__prevented.push(e.defaultPrevented);
      });
    });
    const steps = [
      ['ArrowUp', 31],
      ['Shift+ArrowUp', 41],
      ['ArrowDown', 40],
      ['Shift+ArrowDown', 30],
      ['End', 100],
      ['ArrowUp', 100],
      ['Home', 0],
      ['ArrowDown', 0],
      ['Shift+ArrowUp', 10],
    ];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      assert.equal(await level(page, 1), expected, key);
      prevented.push(true);
    }
    await page.keyboard.press('End');
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowDown');
    assert.equal(await level(page, 1), 95);
    await page.keyboard.press('Shift+ArrowUp');
    assert.equal(await level(page, 1), 100);
    assert.equal(await readout(page, 1), '0 dB');
    await page.keyboard.press('a');
    const seen = await page.evaluate(() => window.__prevented);
    assert.deepEqual(seen, [...prevented, ...Array(7).fill(true), false]);
    await page.waitForFunction(() => {
      const writes = window.__sent.filter((c) => c.command === 'sonos_set_volume');
      return writes.at(-1)?.args.volume === 100;
    });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('dims strips without a zone or a reachable one, and they ignore pointer and keys', async () => {
    const { page, errors } = await openMixer({ cards: household });
    await emitStatus(page, report(1, { volume: 40 }));
    await emitStatus(page, report(2, { volume: 40, online: false }));
    for (const n of [2, 3, 5]) {
      const strip = page.locator(`[data-strip="${n}"]`);
      assert.equal(await strip.evaluate((e) => getComputedStyle(e).opacity), '0.45', `strip ${n}`);
      assert.equal(await fader(page, n).getAttribute('tabindex'), '-1');
      const box = await fader(page, n).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + 10);
      await fader(page, n).focus();
      await page.keyboard.press('End');
      assert.equal(await readout(page, n), n === 2 ? '-8 dB' : '−∞ dB');
    }
    assert.equal(await fader(page, 1).getAttribute('tabindex'), '0');
    await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
    assert.deepEqual(await sent(page, 'sonos_set_volume'), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('sends a drag through the volume throttle, ending on the level let go at', async () => {
    const { page, errors } = await openMixer();
    await emitStatus(page, report(1, { volume: 30 }));
    await page.evaluate(() => {
      window.__stamps = [];
      const shell = window.__TAVORI_IPC__;
      const invoke = shell.invoke.bind(shell);
      shell.invoke = (command, args) => {
        if (command === 'sonos_set_volume') window.__stamps.push(performance.now());
        return invoke(command, args);
      };
    });
    const box = await fader(page, 1).boundingBox();
    const x = box.x + box.width / 2;
    await page.mouse.move(x, box.y + box.height - 20);
    await page.mouse.down();
    for (let i = 0; i < 30; i += 1) {
      await page.mouse.move(x, box.y + box.height - 20 - i * 5);
      await page.evaluate(() => new Promise((done) => setTimeout(done, 20)));
    }
    await page.mouse.up();
    const final = await level(page, 1);
    await page.waitForFunction(
      (final) => {
        const writes = window.__sent.filter((c) => c.command === 'sonos_set_volume');
        return writes.at(-1)?.args.volume === final;
      },
      final,
    );
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    const writes = await volumes(page, 'card-1');
    assert.equal(writes.at(-1), final);
    assert.ok(writes.length >= 3, `writes ${writes}`);
    const stamps = await page.evaluate(() => window.__stamps);
    assert.equal(stamps.length, writes.length);
    for (let i = 1; i < stamps.length; i += 1) {
      assert.ok(stamps[i] - stamps[i - 1] >= 115, `gap ${stamps[i] - stamps[i - 1]} ms`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  // A drag ends when its strip turns disabled (its zone went offline) and when the
  // fader loses the pointer capture: later moves and the release send nothing.
  for (const { name, end } of [
    {
      name: 'its strip turns disabled',
      end: async (page) => {
        await emitStatus(page, report(1, { online: false }));
        await emitStatus(page, report(1, { online: false }));
        await page.locator('[data-strip="1"].disabled').waitFor();
      },
    },
    {
      name: 'the fader loses the pointer capture',
      end: (page) =>
        fader(page, 1).evaluate((body) => {
          const id = window.__pointerId;
          if (!body.hasPointerCapture(id)) throw new Error('no capture to lose');
          body.releasePointerCapture(id);
        }),
    },
  ]) {
    it(`ends a drag when ${name}`, async () => {
      const { page, errors } = await openMixer();
      await emitStatus(page, report(1, { volume: 30 }));
      await fader(page, 1).evaluate((body) =>
        body.addEventListener('pointerdown', (event) => (window.__pointerId = event.pointerId)),
      );
      const box = await fader(page, 1).boundingBox();
      const x = box.x + box.width / 2;
      const frame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
      await page.mouse.move(x, box.y + box.height - 20);
      await page.mouse.down();
      await page.mouse.move(x, box.y + box.height - 40);
      await frame();
      await end(page);
      await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
      const before = await volumes(page, 'card-1');
      assert.ok(before.length >= 1, `writes ${before}`);
      // Up to the top (100 %), where no level was sent before, and let go there.
      for (let i = 1; i <= 10; i += 1) {
        await page.mouse.move(x, box.y + box.height - 40 - i * ((box.height - 50) / 10));
        await frame();
      }
      await page.mouse.up();
      await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
      assert.deepEqual(await volumes(page, 'card-1'), before);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('saves "mixerOpen" false once when the mixer is opened and closed within 400 ms', async () => {
    const { page, errors } = await openHousehold(browser(), { cards: household.slice(0, 1) });
    const saves = async () =>
      (await sent(page, 'save_settings')).filter(({ settings }) => 'mixerOpen' in settings);
    const before = (await saves()).length;
    // The row's height transition moves the button, so both presses come from the page.
    await page.evaluate(async () => {
      const toggle = document.getElementById('ta-mixer-toggle');
      toggle.click();
      await new Promise((done) => setTimeout(done, 100));
      toggle.click();
      await new Promise((done) => setTimeout(done, 700));
    });
    const after = (await saves()).slice(before);
    assert.deepEqual(
      after.map(({ settings }) => settings.mixerOpen),
      [false],
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows strips playing, loaded, idle and dimmed, a cued take under a playing zone red', async () => {
    const { page, errors } = await openMixer({ cards: household });
    await emitStatus(page, report(1, { volume: 72 }));
    await emitStatus(page, report(2, { volume: 35, state: 'STOPPED' }));
    await emitStatus(page, report(3, { volume: 0, state: 'PAUSED_PLAYBACK' }));
    await emitStatus(page, report(4, { volume: 100, state: 'STOPPED' }));
    const statuses = await page
      .locator('[data-strip]')
      .evaluateAll((strips) => strips.map((s) => [s.dataset.strip, s.dataset.status]));
    assert.deepEqual(statuses, [
      ['1', 'playing'],
      ['2', 'idle'],
      ['3', 'loaded'],
      ['4', 'idle'],
      ['5', 'idle'],
    ]);
    assert.equal(await page.locator('[data-strip="1"] .name').innerText(), '1 · Studio A');
    assert.equal(
      await page.locator('[data-strip="3"] .name').getAttribute('title'),
      'Foyer with a very long name',
    );
    assert.equal(
      await page.locator('[data-strip="1"]').evaluate((e) => getComputedStyle(e).borderTopColor),
      'rgb(239, 68, 68)',
    );
    if (SHOTS) {
      await mkdir(SHOTS, { recursive: true });
      for (const mode of ['light', 'dark']) {
        await page.evaluate((mode) => (document.documentElement.dataset.mode = mode), mode);
        await page.locator('#ta-mixer-row').screenshot({ path: `${SHOTS}/mixer-${mode}.png` });
      }
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});
