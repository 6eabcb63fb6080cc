// The same core build, trained data and crop under node (V8): node.js <dir> <build> <rounds> [langs];
// prints the page's lines. One instance per round from the module compiled once.
const fs = require("fs");
const path = require("path");
const [dir, build, rounds = "3", langs = "eng+ces"] = process.argv.slice(2);
(async () => {
  let t = performance.now();
  const module = await WebAssembly.compile(fs.readFileSync(path.join(dir, `${build}.wasm`)));
  console.log(JSON.stringify({ compile: Math.round(performance.now() - t) }));
  const factory = require(path.resolve(dir, `${build}.js`));
  for (let i = 0; i < Number(rounds); i++) {
    const times = {};
    t = performance.now();
    const core = await factory({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
        return {};
      },
    });
    times.instantiate = Math.round(performance.now() - t);
    t = performance.now();
    for (const lang of langs.split("+")) core.FS.writeFile(`/${lang}.traineddata`, fs.readFileSync(path.join(dir, `${lang}.traineddata`)));
    const api = new core.TessBaseAPI();
    if (api.Init(null, langs, 1) !== 0) throw new Error("the engine did not initialise");
    times.init = Math.round(performance.now() - t);
    t = performance.now();
    core.FS.writeFile("/input", fs.readFileSync(path.join(dir, "crop.png")));
    api.SetImageFile(1, 0);
    api.Recognize(null);
    times.text = api.GetUTF8Text();
    times.recognize = Math.round(performance.now() - t);
    api.End();
    console.log(JSON.stringify(times));
  }
})();
