import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';

import { contentPolicyPlugin } from './src/lib/csp/vite-plugin.ts';
import { themeBlocksPlugin } from './src/lib/theme/vite-plugin.ts';

// The program serves the page from its compiled asset table, so every address the
// build writes is relative to the page, and nothing is inlined that the table could
// carry as a file of its own.
export default defineConfig({
  base: './',
  plugins: [
    svelte({ configFile: false }),
    themeBlocksPlugin(),
    contentPolicyPlugin(),
  ],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  server: {
    port: 5173,
    strictPort: true,
  },
});
