import { trapFocus } from '../../lib/focus/index.ts';

// What every open panel does: holds the keyboard focus inside its container, and
// closes on Escape unless something inside it (a field cancelling its own edit) has
// already claimed that key. The trap ends when the panel closes, not when its
// closing transition ends, so the focus is back where it came from at once.
export function holdPanel(
  isOpen: () => boolean,
  container: () => HTMLElement | undefined,
  close: () => void,
): void {
  $effect(() => {
    const element = container();
    if (!isOpen() || !element) return;
    return trapFocus(element);
  });

  $effect(() => {
    if (!isOpen()) return;
    const onKeydown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      close();
    };
    window.addEventListener('keydown', onKeydown);
    return () => window.removeEventListener('keydown', onKeydown);
  });
}
