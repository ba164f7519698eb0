import { theme } from '../theme/index.ts';
import { type PageColours, writeFrameTheme } from './theme.ts';

// Keeps a framed document in the page's colours while its panel is open: the caller
// writes the style once the frame has loaded (`onload`); every theme or mode change
// writes it again on the next animation frame, when the page's new values apply.
// The frame is never reloaded for it.
export function followTheme(
  frame: () => HTMLIFrameElement | undefined,
  id: string,
  build: (colours: PageColours) => string,
): { onload: () => void } {
  const write = () => {
    const element = frame();
    if (element) writeFrameTheme(element, id, build);
  };
  $effect(() => {
    void theme.id;
    void theme.mode;
    const handle = requestAnimationFrame(write);
    return () => cancelAnimationFrame(handle);
  });
  return { onload: write };
}
