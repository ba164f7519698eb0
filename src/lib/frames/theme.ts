// The page's colours handed to a document shown in a frame of the page (the version
// history, the manuals): a style element in the frame's head that sets the frame's
// own custom properties from the page's current values.

// The page's semantic tokens that the framed documents use.
export interface PageColours {
  accent: string;
  bg: string;
  bgCard: string;
  fg: string;
  fgMuted: string;
  border: string;
}

export function pageColours(root: Element = document.documentElement): PageColours {
  const style = getComputedStyle(root);
  const read = (name: string) => style.getPropertyValue(name).trim();
  return {
    accent: read('--accent'),
    bg: read('--bg'),
    bgCard: read('--bg-card'),
    fg: read('--fg'),
    fgMuted: read('--fg-muted'),
    border: read('--border'),
  };
}

// The history sits on the drawer's card colour, so its background is the page's card.
export function historyThemeCss(c: PageColours): string {
  return (
    `:root{--accent:${c.accent};--bg:${c.bgCard};--fg:${c.fg};` +
    `--fg-muted:${c.fgMuted};--border:${c.border}}`
  );
}

// The manuals also get a second, darker accent and thin scrollbars in the text colour.
export function manualThemeCss(c: PageColours): string {
  return (
    `:root{--accent:${c.accent};--accent2:color-mix(in srgb,${c.accent} 72%,#000 28%);` +
    `--bg:${c.bg};--bg-card:${c.bgCard};--fg:${c.fg};--fg-muted:${c.fgMuted};` +
    `--border:${c.border};` +
    `scrollbar-width:thin;scrollbar-color:color-mix(in srgb,var(--fg) 24%,transparent) transparent}` +
    `::-webkit-scrollbar{width:10px;height:10px}` +
    `::-webkit-scrollbar-track{background:transparent}` +
    `::-webkit-scrollbar-thumb{background:color-mix(in srgb,var(--fg) 22%,transparent);` +
    `border:2px solid transparent;border-radius:6px;background-clip:padding-box}`
  );
}

// Writes `css` into the frame document's style element `id`, creating it the first
// time. Nothing is written while the frame has no document head (not loaded, or not
// of the page's origin) or the page has no accent yet (its stylesheet not applied).
export function writeFrameTheme(
  frame: HTMLIFrameElement,
  id: string,
  build: (colours: PageColours) => string,
): boolean {
  let head: HTMLHeadElement | null | undefined;
  try {
    head = frame.contentDocument?.head;
  } catch {
    return false;
  }
  if (!head) return false;
  const colours = pageColours();
  if (colours.accent === '') return false;
  let style = head.ownerDocument.getElementById(id);
  if (!style) {
    style = head.ownerDocument.createElement('style');
    style.id = id;
    head.appendChild(style);
  }
  style.textContent = build(colours);
  return true;
}
