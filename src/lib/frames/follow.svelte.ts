import { theme } from '../theme/index.ts';
import { type PageColours, writeFrameTheme } from './theme.ts';

// The style a framed document is kept in: its element's id and its text.
export interface FrameStyle {
  id: string;
  css: (colours: PageColours) => string;
}

// Keeps a framed document in the page's colours while its panel is open: the caller
// writes the style once the frame has loaded (`onload`); every theme or mode change
// writes it again on the next animation frame, when the page's new values apply.
// The frame is never reloaded for it. Without a style nothing is written.
export function followTheme(
  frame: () => HTMLIFrameElement | undefined,
  style: () => FrameStyle | undefined,
): { onload: () => void } {
  const write = () => {
    const element = frame();
    const wanted = style();
    if (element && wanted) writeFrameTheme(element, wanted.id, wanted.css);
  };
  $effect(() => {
    void theme.id;
    void theme.mode;
    const handle = requestAnimationFrame(write);
    return () => cancelAnimationFrame(handle);
  });
  return { onload: write };
}
