// The page tests, in Debian's Chromium (never a downloaded browser), one at a
// time: the machine is small and the big-paste test measures time.
import { defineConfig } from "@playwright/test";

export default defineConfig({
  testDir: "page",
  outputDir: "../../build/web/test-results",
  workers: 1,
  timeout: 120_000,
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    launchOptions: {
      executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
      args: ["--disable-background-networking", "--disable-component-update", "--no-first-run", "--disable-sync"],
    },
    permissions: ["clipboard-read", "clipboard-write"],
    acceptDownloads: true,
  },
});
