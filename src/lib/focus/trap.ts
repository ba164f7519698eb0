// Keeps the keyboard focus inside an open panel. Traps stack: only the topmost one
// acts, and when a trap ends while the focus already sits in another trapped panel
// (one panel opening in place of another), that panel takes over the element the
// focus returns to in the end.

interface Trap {
  container: HTMLElement;
  returnTarget: Element | null;
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

const stack: Trap[] = [];
let listening = false;

// Elements the keyboard can reach, in document order: drawn, and not inert.
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.getClientRects().length > 0 && !element.closest('[inert]'),
  );
}

function focusInitial(container: HTMLElement): void {
  const marked = container.querySelector<HTMLElement>('[data-autofocus]');
  const target = marked ?? focusableIn(container)[0] ?? container;
  target.focus({ preventScroll: true });
}

function onKeydown(event: KeyboardEvent): void {
  const top = stack.at(-1);
  if (!top || event.key !== 'Tab') return;
  const { container } = top;
  const elements = focusableIn(container);
  if (elements.length === 0) {
    event.preventDefault();
    container.focus({ preventScroll: true });
    return;
  }
  const active = document.activeElement;
  const atEdgeOrOutside = (edge: HTMLElement) =>
    active === container || active === edge || !container.contains(active);
  const first = elements[0];
  const last = elements[elements.length - 1];
  const wrapTo = event.shiftKey
    ? atEdgeOrOutside(first) && last
    : atEdgeOrOutside(last) && first;
  if (!wrapTo) return;
  event.preventDefault();
  wrapTo.focus();
}

function onFocusin(event: FocusEvent): void {
  const top = stack.at(-1);
  if (!top || !(event.target instanceof Node) || top.container.contains(event.target)) return;
  focusInitial(top.container);
}

function listen(): void {
  if (listening) return;
  listening = true;
  document.addEventListener('keydown', onKeydown, true);
  document.addEventListener('focusin', onFocusin, true);
}

// Starts a trap on the container (which should carry tabindex="-1", so that it can
// hold the focus itself when it has nothing focusable) and answers the function
// that ends it.
export function trapFocus(container: HTMLElement): () => void {
  const trap: Trap = { container, returnTarget: document.activeElement };
  stack.push(trap);
  listen();
  focusInitial(container);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    endTrap(trap);
  };
}

function endTrap(trap: Trap): void {
  const at = stack.indexOf(trap);
  if (at >= 0) stack.splice(at, 1);
  const active = document.activeElement;
  const heir = [...stack].reverse().find((other) => other.container.contains(active));
  if (heir) {
    heir.returnTarget = trap.returnTarget;
    return;
  }
  const target = trap.returnTarget;
  if (target instanceof HTMLElement && target.isConnected) target.focus({ preventScroll: true });
}
