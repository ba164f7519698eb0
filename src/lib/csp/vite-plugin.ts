// Writes the page's Content-Security-Policy into the built shell, from the inline
// script and style the shell holds once the build has written it.
import type { Plugin } from 'vite';

import { DEFAULT_UPDATE_HOST } from '../news/host.ts';
import { withPagePolicy } from './policy.ts';

export function contentPolicyPlugin(): Plugin {
  let newsOrigin = '';
  return {
    name: 'tavori-content-policy',
    apply: 'build',
    configResolved(config) {
      newsOrigin = `https://${config.env.VITE_TAVORI_UPDATE_HOST || DEFAULT_UPDATE_HOST}`;
    },
    transformIndexHtml: {
      order: 'post',
      handler: (html) => withPagePolicy(html, newsOrigin),
    },
  };
}
