import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { playwright } from '@vitest/browser-playwright';
import { defineConfig } from 'vitest/config';

// Component tests that need layout, focus or scrolling run in Chromium; Debian's browser is used
// as installed, so no test run downloads one. DELVA_CHROMIUM points elsewhere when needed.
const chromium = process.env.DELVA_CHROMIUM ?? '/usr/bin/chromium';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  server: { port: 5173, strictPort: true },
  test: {
    // The full suite runs beside three builds on a busy machine: a file that loads its modules
    // afresh for each case can take seconds before its first assertion.
    testTimeout: 30_000,
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['src/**/*.test.ts'],
          exclude: ['src/**/*.dom.test.ts', 'src/**/*.browser.test.ts'],
          environment: 'node',
        },
      },
      {
        extends: true,
        resolve: { conditions: ['browser'] },
        test: {
          name: 'dom',
          setupFiles: ['@testing-library/svelte/vitest'],
          include: ['src/**/*.dom.test.ts'],
          environment: 'jsdom',
        },
      },
      {
        extends: true,
        resolve: { conditions: ['browser'] },
        // Found up front: a dependency found during a run reloads the page under the test.
        optimizeDeps: { include: ['bits-ui', 'virtua/svelte', '@testing-library/svelte'] },
        test: {
          name: 'browser',
          setupFiles: ['@testing-library/svelte/vitest', 'src/lib/testing/browser_setup.ts'],
          // The full suite runs beside builds and other suites: give layout and scrolling time.
          expect: { poll: { timeout: 5000 } },
          include: ['src/**/*.browser.test.ts'],
          browser: {
            enabled: true,
            headless: true,
            provider: playwright({ launchOptions: { executablePath: chromium } }),
            instances: [{ browser: 'chromium' }],
            screenshotFailures: false,
            // Another run on the machine may hold the usual port: take the next free one.
            api: { strictPort: false },
          },
        },
      },
    ],
  },
});
