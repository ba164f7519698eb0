// A choice kept in local storage: read back only while valid, and neither reading
// nor writing fails when local storage refuses.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { persisted } from '../../src/lib/persisted/index.ts';

const isColour = (value: unknown): value is 'red' | 'blue' => value === 'red' || value === 'blue';

describe('persisted', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it('writes the value under its key and reads it back', () => {
    const colour = persisted('test.colour', isColour);
    expect(colour.read()).toBeUndefined();
    colour.write('blue');
    expect(localStorage.getItem('test.colour')).toBe('blue');
    expect(colour.read()).toBe('blue');
  });

  it('reads nothing from a stored value that is no valid choice', () => {
    localStorage.setItem('test.colour', 'Blue');
    expect(persisted('test.colour', isColour).read()).toBeUndefined();
  });

  it('neither throws nor reads when local storage refuses', () => {
    localStorage.setItem('test.colour', 'red');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const colour = persisted('test.colour', isColour);
    expect(colour.read()).toBeUndefined();
    expect(() => colour.write('blue')).not.toThrow();
  });
});
