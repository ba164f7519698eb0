import { describe, expect, it } from 'vitest';

import { groupSerial } from '../../src/lib/about/index.ts';

describe('serial in groups', () => {
  it.each([
    ['C02XK1ABJG', 'C02X-K1AB-JG'],
    ['C02XK1ABJG5H', 'C02X-K1AB-JG5H'],
    ['ABCDE', 'ABCD-E'],
    ['ABCD', 'ABCD'],
    ['ABC', 'ABC'],
    ['', ''],
    ['—', '—'],
  ])('%j shows as %j', (serial, shown) => {
    expect(groupSerial(serial)).toBe(shown);
  });
});
