import { defineConfig, mergeConfig } from 'vitest/config';

import viteConfig from './vite.config';

// The page's module and component tests run in a simulated document; Svelte's
// browser build is taken so that components mount as they do in the web view.
export default mergeConfig(
  viteConfig,
  defineConfig({
    resolve: { conditions: ['browser'] },
    test: {
      environment: 'jsdom',
      include: ['tests/page/**/*.test.ts'],
      setupFiles: ['tests/page/setup.ts'],
      restoreMocks: true,
      // Mounting the whole App first compiles most of the page's modules, which takes
      // seconds on a loaded or small machine; a test that hangs still fails.
      testTimeout: 30_000,
      hookTimeout: 30_000,
    },
  }),
);
