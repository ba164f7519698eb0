// The Content-Security-Policy written into the page's shell and carried by its own
// documents (the manuals and the history).
import type { IndexHtmlTransformHook } from 'vite';
import { describe, expect, it } from 'vitest';

import { documentPolicy, withPagePolicy } from '../../src/lib/csp/policy.ts';
import { contentPolicyPlugin } from '../../src/lib/csp/vite-plugin.ts';

const DOCUMENTS = import.meta.glob(['../../public/manual/*.html', '../../public/history.html'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// SHA-256 of the text "a", in Base64.
const HASH_OF_A = "'sha256-ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs='";

const policyOf = (html: string) =>
  /^<head>\s*<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(
    html.slice(html.indexOf('<head>')),
  )?.[1];

describe('page policy', () => {
  it('names the inline script and style by their hashes, first in the head', async () => {
    const html =
      '<html><head>\n<meta charset="UTF-8" /><script>a</script><style>a</style>' +
      '<script type="module" crossorigin src="./assets/index.js"></script></head><body></body></html>';
    expect(policyOf(await withPagePolicy(html, 'https://news.example'))).toBe(
      "default-src 'self'; object-src 'none'; base-uri 'none'; " +
        `script-src 'self' ${HASH_OF_A}; style-src 'self' ${HASH_OF_A}; ` +
        "img-src 'self' data:; font-src 'self'; connect-src 'self'; " +
        "frame-src 'self' https://news.example",
    );
  });

  it('allows no inline script or style in a shell that has none', async () => {
    const policy = policyOf(await withPagePolicy('<html><head></head></html>', 'https://n'));
    expect(policy).toContain("script-src 'self'; style-src 'self'; ");
  });
});

describe('the build', () => {
  // The shell's policy as the build writes it when its environment names `host` as
  // the update host (as the program's build does), or names none.
  async function builtPolicy(host: string | undefined): Promise<string | undefined> {
    const plugin = contentPolicyPlugin();
    const env = host === undefined ? {} : { VITE_TAVORI_UPDATE_HOST: host };
    (plugin.configResolved as (config: unknown) => void)({ env });
    const { handler } = plugin.transformIndexHtml as { handler: IndexHtmlTransformHook };
    const html = await handler.call(undefined as never, '<html><head></head></html>', {
      path: '/index.html',
      filename: 'index.html',
    });
    return policyOf(html as string);
  }

  it.each([
    ['the build’s update host', 'updates.other.test:8443', 'https://updates.other.test:8443'],
    ['the default update host', undefined, 'https://updates.velantrix.example'],
  ])('frames the news page of %s', async (_name, host, origin) => {
    expect(await builtPolicy(host)).toMatch(new RegExp(`; frame-src 'self' ${origin}$`));
  });
});

describe('documents of the page', () => {
  it('each carries the documents’ policy first in its head, inline style allowed', () => {
    const paths = Object.keys(DOCUMENTS);
    expect(paths).toHaveLength(8);
    for (const path of paths) {
      expect(policyOf(DOCUMENTS[path]), path).toBe(documentPolicy());
    }
    expect(documentPolicy()).toContain("style-src 'self' 'unsafe-inline'");
    expect(documentPolicy()).toContain("script-src 'self';");
  });
});
