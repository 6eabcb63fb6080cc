import { createLogger, defineConfig, type Plugin } from "vite";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ocrEngineAssets } from "./ocrEngineAssets.ts";

const root = dirname(fileURLToPath(import.meta.url));

// One HTML document per window kind; every *.html at the top of web/ is a page.
const pages = Object.fromEntries(
  readdirSync(root)
    .filter((f) => f.endsWith(".html"))
    .map((f) => [f.replace(/\.html$/, ""), resolve(root, f)]),
);

// The Inter variable font (full character set) comes from the inter-ui package rather than the repository.
const FONT_SOURCE = resolve(root, "node_modules/inter-ui/variable/InterVariable.woff2");
const FONT_PATH = "fonts/inter-variable.woff2";

function interFont(): Plugin {
  return {
    name: "morvane-inter-font",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: FONT_PATH, source: readFileSync(FONT_SOURCE) });
    },
    configureServer(server) {
      server.middlewares.use("/" + FONT_PATH, (_req, res) => {
        res.setHeader("Content-Type", "font/woff2");
        res.end(readFileSync(FONT_SOURCE));
      });
    },
  };
}

// The stylesheet names the font by its served path, which only exists once the bundle is written; Vite
// would warn about that on every build.
const logger = createLogger();
for (const level of ["warn", "warnOnce"] as const) {
  const original = logger[level];
  logger[level] = (msg, options) => {
    if (msg.includes("/" + FONT_PATH) && msg.includes("didn't resolve at build time")) return;
    original(msg, options);
  };
}

export default defineConfig({
  base: "/",
  customLogger: logger,
  plugins: [interFont(), ocrEngineAssets(root)],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: pages,
      // framer-motion marks its modules "use client" for server rendering, which pages never do.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE" && warning.message.includes("use client")) return;
        warn(warning);
      },
    },
  },
});
