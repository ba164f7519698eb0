// The picture a title without artwork gets: its first letter on a blue tile.

const XML_ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&apos;',
};

export function escapeXml(text: string): string {
  return text.replace(/[&<>"']/g, (mark) => XML_ESCAPES[mark]);
}

// A whole character, also one outside the basic plane.
function initial(title: string): string {
  const [first] = title.trim();
  return (first ?? '♪').toUpperCase();
}

export function coverTile(title: string): string {
  const letter = escapeXml(initial(title));
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">' +
    '<rect width="100" height="100" fill="#1e3a8a"/>' +
    '<text x="50" y="52" text-anchor="middle" dominant-baseline="central" ' +
    'font-family="Inter, system-ui, sans-serif" font-size="48" font-weight="700" ' +
    `fill="rgba(255,255,255,0.88)">${letter}</text></svg>`;
  return `data:image/svg+xml;utf8,${encodeURIComponent(svg)}`;
}
