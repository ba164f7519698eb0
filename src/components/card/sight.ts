// Whether a card is in or near sight in the strip that scrolls it. A card far out
// of sight need not follow its zone's reports and the position clock: nobody sees
// it, and with 99 cards most of them are out of sight. "Near" reaches one strip
// width beyond either edge, so a card has caught up before it scrolls into view.
export type SightChange = (near: boolean) => void;

const NEAR_MARGIN = '0px 100% 0px 100%';

const watchers = new WeakMap<Element, SightChange>();
const observers = new WeakMap<Element, IntersectionObserver>();

function observerFor(strip: Element): IntersectionObserver {
  let observer = observers.get(strip);
  if (!observer) {
    observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) watchers.get(entry.target)?.(entry.isIntersecting);
      },
      { root: strip, rootMargin: NEAR_MARGIN },
    );
    observers.set(strip, observer);
  }
  return observer;
}

// Tells `onchange` whenever the card comes near sight or goes far out of it, until
// the answered function is called. Without a scrolling parent, or where the browser
// cannot tell, the card counts as near all the time and `onchange` is never called.
export function watchSight(card: Element, onchange: SightChange): () => void {
  const strip = card.parentElement;
  if (!strip || typeof IntersectionObserver === 'undefined') return () => {};
  const observer = observerFor(strip);
  watchers.set(card, onchange);
  observer.observe(card);
  return () => {
    observer.unobserve(card);
    watchers.delete(card);
  };
}
