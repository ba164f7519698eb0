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
    },
  }),
);
