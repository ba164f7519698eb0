// A framed document of the page's own origin keeps the keys pressed inside it: its
// panel hears Escape only through the frame's own window. Nothing is heard from a
// frame of another origin.
export function listenForEscape(frame: HTMLIFrameElement, onescape: () => void): () => void {
  let view: Window | null = null;
  try {
    view = frame.contentWindow;
    // Reading the document throws for another origin.
    void view?.document;
  } catch {
    return () => {};
  }
  if (!view) return () => {};
  const onKeydown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    onescape();
  };
  view.addEventListener('keydown', onKeydown);
  const heard = view;
  return () => heard.removeEventListener('keydown', onKeydown);
}
