// Calls `close` on every mouse-down outside the element (seen before anything
// inside the page handles it); answers the function that stops listening.
export function onPressOutside(
  element: () => HTMLElement | undefined,
  close: () => void,
): () => void {
  const listener = (event: MouseEvent) => {
    const root = element();
    if (root && event.target instanceof Node && root.contains(event.target)) return;
    close();
  };
  window.addEventListener('mousedown', listener, true);
  return () => window.removeEventListener('mousedown', listener, true);
}
