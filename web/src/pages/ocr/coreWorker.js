// The engine's web worker (served as /tess/core-worker.js?core=<core build>): the engine's own worker script
// with the core's JavaScript loaded first and its WebAssembly taken from the page. The page compiles the
// binary .wasm once and posts the compiled module as the first message, so a new worker only instantiates
// it; without one the core fetches its .wasm next to this script and compiles it as it arrives.
"use strict";

(() => {
  const core = new URL(self.location.href).searchParams.get("core");
  if (!/^tesseract-core-[a-z-]+$/.test(core ?? "")) throw new Error(`core-worker: no valid core build named (${core})`);

  let compiled = null;
  // Registered before the engine's handler: the module message is the first and never reaches the engine.
  self.addEventListener("message", (event) => {
    if (event.data instanceof WebAssembly.Module) {
      compiled = event.data;
      event.stopImmediatePropagation();
    }
  });

  // The core defines its factory, TesseractCore; the engine then uses it as it finds it.
  importScripts(`${core}.js`);
  const factory = self.TesseractCore;
  self.TesseractCore = (options) =>
    factory(
      compiled === null
        ? options
        : {
            ...options,
            instantiateWasm(imports, done) {
              WebAssembly.instantiate(compiled, imports).then(
                (instance) => done(instance, compiled),
                // Thrown outside the promise, it reaches the page as the worker's error event.
                (err) => setTimeout(() => {
                  throw err;
                }),
              );
              return {};
            },
          },
    );
  importScripts("worker.min.js");
})();
