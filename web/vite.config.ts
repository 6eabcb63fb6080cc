import { defineConfig, type Plugin } from "vite";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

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

export default defineConfig({
  base: "/",
  plugins: [interFont()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: { input: pages },
  },
});
