// A card the strip keeps out of sight (content-visibility) gets its styles and
// layout only when it first comes into view, and building them for a card with its
// rows takes a frame's time in the middle of a scroll. Asking for the card's
// geometry while the page is idle builds them ahead, once; what is shown is the same.
export function layOutWhenIdle(card: Element): () => void {
  if (typeof requestIdleCallback === 'undefined') return () => {};
  const handle = requestIdleCallback(() => void card.lastElementChild?.getBoundingClientRect());
  return () => cancelIdleCallback(handle);
}
