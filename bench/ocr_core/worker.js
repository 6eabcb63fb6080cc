// One recognition in a worker of its own, as the OCR window runs one: the page's compiled core instantiated,
// the trained data written into the core's file system, the engine initialised, the crop recognised.
/* eslint-disable no-undef */
onmessage = async ({ data: { module, build, langs, image } }) => {
  const times = {};
  const lap = (name, since) => (times[name] = Math.round(performance.now() - since));
  try {
    importScripts(`${build}.js`);
    let t = performance.now();
    const core = await TesseractCore({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
        return {};
      },
    });
    lap("instantiate", t);
    t = performance.now();
    for (const lang of langs.split("+"))
      core.FS.writeFile(`/${lang}.traineddata`, new Uint8Array(await (await fetch(`${lang}.traineddata`)).arrayBuffer()));
    const api = new core.TessBaseAPI();
    if (api.Init(null, langs, 1) !== 0) throw new Error("the engine did not initialise");
    lap("init", t);
    t = performance.now();
    core.FS.writeFile("/input", new Uint8Array(await (await fetch(image)).arrayBuffer()));
    api.SetImageFile(1, 0);
    api.Recognize(null);
    times.text = api.GetUTF8Text();
    lap("recognize", t);
  } catch (err) {
    times.error = String(err);
  }
  postMessage(times);
};
