import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

async function toastModule() {
  vi.resetModules();
  return import('../../src/lib/toast/index.ts');
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('pushToast', () => {
  it('numbers toasts from 1, newest last, info for 3500 ms unless told', async () => {
    const t = await toastModule();
    expect(t.pushToast('Loaded “Hall”')).toBe(1);
    expect(t.pushToast('Send failed: x', 'error', 8000)).toBe(2);
    expect(t.toasts).toEqual([
      { id: 1, msg: 'Loaded “Hall”', kind: 'info' },
      { id: 2, msg: 'Send failed: x', kind: 'error' },
    ]);
    vi.advanceTimersByTime(3499);
    expect(t.toasts.map((toast) => toast.id)).toEqual([1, 2]);
    vi.advanceTimersByTime(1);
    expect(t.toasts.map((toast) => toast.id)).toEqual([2]);
    vi.advanceTimersByTime(4500);
    expect(t.toasts).toEqual([]);
  });

  it('removes each toast by its own id, whatever ended before it', async () => {
    const t = await toastModule();
    t.pushToast('long', 'info', 12000);
    t.pushToast('short', 'success', 1000);
    t.pushToast('middle', 'error', 6000);
    const left = (ms: number) => {
      vi.advanceTimersByTime(ms);
      return t.toasts.map((toast) => toast.msg);
    };
    expect(left(1000)).toEqual(['long', 'middle']);
    expect(left(5000)).toEqual(['long']);
    t.pushToast('later');
    expect(left(3499)).toEqual(['long', 'later']);
    expect(left(1)).toEqual(['long']);
  });
});

describe('Toaster', () => {
  it('lists the toasts in a polite live region with a dot for their kind', async () => {
    const t = await toastModule();
    const { flushSync, mount, unmount } = await import('svelte');
    const { default: Toaster } = await import('../../src/components/Toaster.svelte');
    const target = document.body.appendChild(document.createElement('div'));
    const view = mount(Toaster, { target });
    t.pushToast('first', 'success');
    t.pushToast('second', 'error');
    flushSync();
    const region = target.querySelector('[aria-live="polite"]')!;
    expect(region.getAttribute('role')).toBe('status');
    const shown = [...region.querySelectorAll('.toast')].map((el) => [
      el.textContent?.trim(),
      el.getAttribute('data-kind'),
    ]);
    expect(shown).toEqual([
      ['first', 'success'],
      ['second', 'error'],
    ]);
    await vi.advanceTimersByTimeAsync(3500);
    expect(t.toasts).toEqual([]);
    await vi.runAllTimersAsync(); // their fade
    expect(region.querySelectorAll('.toast')).toHaveLength(0);
    unmount(view);
    target.remove();
  });
});
