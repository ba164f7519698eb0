// The Content-Security-Policy of the page and of its own documents, given as a meta
// element first in each head: only the program's own files run and style, except the
// inline script and style that the page's shell names by their hashes; pictures may
// also be data: addresses (covers arrive as such); the news page is the one framed
// document from elsewhere.

export interface PagePolicy {
  // Source expressions ('sha256-…') of the shell's inline scripts and styles.
  scripts: readonly string[];
  styles: readonly string[];
  // The origin of the framed news page ("https://host").
  newsOrigin: string;
}

function policy(directives: Record<string, readonly string[]>): string {
  return Object.entries(directives)
    .map(([name, sources]) => [name, ...sources].join(' '))
    .join('; ');
}

const COMMON = {
  'default-src': ["'self'"],
  'object-src': ["'none'"],
  'base-uri': ["'none'"],
};

export function pagePolicy({ scripts, styles, newsOrigin }: PagePolicy): string {
  return policy({
    ...COMMON,
    'script-src': ["'self'", ...scripts],
    'style-src': ["'self'", ...styles],
    'img-src': ["'self'", 'data:'],
    'font-src': ["'self'"],
    // 'self' takes in the event socket of the service bridge, on the page's own host.
    'connect-src': ["'self'"],
    'frame-src': ["'self'", newsOrigin],
  });
}

// The manuals and the history: the panels write their theme style into them.
export function documentPolicy(): string {
  return policy({
    ...COMMON,
    'script-src': ["'self'"],
    'style-src': ["'self'", "'unsafe-inline'"],
    'img-src': ["'self'", 'data:'],
    'font-src': ["'self'"],
    'connect-src': ["'self'"],
    'frame-src': ["'self'"],
  });
}

export function policyMeta(content: string): string {
  return `<meta http-equiv="Content-Security-Policy" content="${content}">`;
}

// An inline element's source expression: the SHA-256 of its text, in Base64.
export async function hashSource(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  let binary = '';
  for (const byte of new Uint8Array(digest)) binary += String.fromCharCode(byte);
  return `'sha256-${btoa(binary)}'`;
}

const INLINE = /<(script|style)(\s[^>]*)?>([\s\S]*?)<\/\1>/gi;

// The shell's HTML with its policy first in the head: hashes of every inline script
// and style it holds (a script with a src is a file of its own).
export async function withPagePolicy(html: string, newsOrigin: string): Promise<string> {
  const scripts: string[] = [];
  const styles: string[] = [];
  for (const [, tag, attributes = '', text] of html.matchAll(INLINE)) {
    if (/\ssrc\s*=/i.test(attributes)) continue;
    (tag.toLowerCase() === 'script' ? scripts : styles).push(await hashSource(text));
  }
  const meta = policyMeta(pagePolicy({ scripts, styles, newsOrigin }));
  return html.replace(/<head(\s[^>]*)?>/i, (head) => `${head}\n    ${meta}`);
}
