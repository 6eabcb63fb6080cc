// The text-recognition engine as the OCR page loads it: its worker scripts and LSTM cores under tess/, the
// trained data of every language under tessdata/ as plain .traineddata files. The packer stores both
// folders uncompressed in the executable.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import type { Plugin } from "vite";

// Debian's tesseract-ocr-<lang> packages (installed by scripts/install-deps.sh): the native engine's own
// LSTM models. Their networks are the small integer ones, about half the arithmetic per line of the web
// packages' "best_int" models, which the WebAssembly core feels twice over; the text comes out as the
// native command gives it from the same models.
const LANGUAGES = ["ces", "deu", "eng", "fra", "hun", "ita", "nld", "pol", "por", "ron", "rus", "slk", "spa", "ukr"];
const SYSTEM_TESSDATA = "/usr/share/tesseract-ocr";
// The page picks one of these by what the web view supports; all of them are LSTM-only builds, each its
// JavaScript and its binary .wasm (compiled as it streams in; the .wasm.js builds inline it in base64).
const CORES = ["tesseract-core-relaxedsimd-lstm", "tesseract-core-simd-lstm", "tesseract-core-lstm"];

interface EngineFile {
  /** Path inside the built site, e.g. "tessdata/eng.traineddata". */
  path: string;
  read(): Buffer;
}

function systemTrainedData(lang: string): string {
  const versions = existsSync(SYSTEM_TESSDATA) ? readdirSync(SYSTEM_TESSDATA).sort().reverse() : [];
  for (const version of versions) {
    const file = join(SYSTEM_TESSDATA, version, "tessdata", `${lang}.traineddata`);
    if (existsSync(file)) return file;
  }
  throw new Error(
    `OCR data: ${lang}.traineddata not found under ${SYSTEM_TESSDATA}/*/tessdata (Debian package tesseract-ocr-${lang}; run scripts/install-deps.sh)`,
  );
}

function engineFiles(webRoot: string): EngineFile[] {
  const modules = resolve(webRoot, "node_modules");
  const plain = (path: string, source: string): EngineFile => ({ path, read: () => readFileSync(source) });
  const files: EngineFile[] = [
    plain("tess/worker.min.js", join(modules, "tesseract.js/dist/worker.min.js")),
    plain("tess/core-worker.js", resolve(webRoot, "src/pages/ocr/coreWorker.js")),
    ...CORES.flatMap((core) =>
      [".js", ".wasm"].map((ext) => plain(`tess/${core}${ext}`, join(modules, "tesseract.js-core", core + ext))),
    ),
  ];
  for (const lang of LANGUAGES) files.push(plain(`tessdata/${lang}.traineddata`, systemTrainedData(lang)));
  return files;
}

export function ocrEngineAssets(webRoot: string): Plugin {
  return {
    name: "morvane-ocr-engine",
    async writeBundle(options) {
      const outDir = options.dir ?? resolve(webRoot, "dist");
      await Promise.all(
        engineFiles(webRoot).map(async (file) => {
          const target = join(outDir, file.path);
          await mkdir(dirname(target), { recursive: true });
          await writeFile(target, file.read());
        }),
      );
    },
    configureServer(server) {
      const byPath = new Map(engineFiles(webRoot).map((f) => [`/${f.path}`, f]));
      server.middlewares.use((req, res, next) => {
        const file = byPath.get((req.url ?? "").split("?")[0]);
        if (!file) return next();
        const type = file.path.endsWith(".js") ? "text/javascript" : file.path.endsWith(".wasm") ? "application/wasm" : "application/octet-stream";
        res.setHeader("Content-Type", type);
        res.end(file.read());
      });
    },
  };
}

