// Records that the page's tests (tests/page, under vitest) and its browser tests
// (tests/browser, under Node.js) both feed the page. Plain JavaScript, so that both
// load it; the types come from the page's own declarations.

/** @typedef {import('../src/lib/api/types.ts').Item} Item */

/**
 * A library track titled `title`, its id and address derived from the title.
 * @param {string} title
 * @param {Partial<Item>} [patch]
 * @returns {Item}
 */
export function item(title, patch = {}) {
  return {
    id: `id-${title}`,
    title,
    artist: '',
    album: '',
    upnpClass: 'object.item.audioItem.musicTrack',
    albumArtUri: '',
    uri: `x-file-cifs://store/${encodeURIComponent(title)}.flac`,
    durationMs: 0,
    metadata: `<DIDL-Lite>${title}</DIDL-Lite>`,
    isContainer: false,
    ...patch,
  };
}

// The update check's answers: a newer version waiting, and none.
export const NEWER = {
  available: true,
  current: '35.0924',
  latest: '35.1001',
  url: 'https://updates.test/updates/tavori/Velantrix_Tavori_Setup.dmg',
  sha256: 'ab'.repeat(32),
};
export const SAME = { ...NEWER, available: false, latest: '35.0924', sha256: '' };
