import { defineConfig } from "vitest/config";

// Two tiers: page logic in jsdom, and the built pages in Debian's Chromium (see tests/pages/harness.ts).
export default defineConfig({
  test: {
    // The machine is shared with native builds and Chromium: a few workers start in time where many would not.
    maxWorkers: 4,
    projects: [
      {
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["tests/unit/**/*.test.{ts,tsx}"],
          setupFiles: ["tests/unit/setup.ts"],
        },
      },
      {
        test: {
          name: "pages",
          environment: "node",
          include: ["tests/pages/**/*.test.ts"],
          globalSetup: ["tests/pages/global-setup.ts"],
          testTimeout: 30_000,
          hookTimeout: 60_000,
        },
      },
    ],
  },
});
