// Hands the page's build the theme blocks as a stylesheet of their own, written from
// the theme records each time the build runs; nothing generated is kept in the tree.
import type { Plugin } from 'vite';

import { themeBlocks } from './blocks.ts';
import { SCHEMES } from './schemes.ts';

export const THEME_BLOCKS_ID = 'virtual:theme-blocks.css';
const RESOLVED_ID = `\0${THEME_BLOCKS_ID}`;

export function themeBlocksPlugin(): Plugin {
  return {
    name: 'tavori-theme-blocks',
    resolveId: (id) => (id === THEME_BLOCKS_ID ? RESOLVED_ID : undefined),
    load: (id) => (id === RESOLVED_ID ? themeBlocks(SCHEMES) : undefined),
  };
}
