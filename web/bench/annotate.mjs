// Annotation editor figures in Debian's Chromium over the fake bridge, each against a baseline of the same
// run: frame times while a pencil stroke is drawn over 200 annotations, one pointer move per frame
// (baseline: no annotations), and Done on a 3840 x 2160 capture with a blur, to the edited image reaching
// overwrite_capture, right after the blur moved and after it rested (baseline: one PNG encode of the same
// capture by the browser in the same page).
// Usage: node web/bench/annotate.mjs [dist folder]   (under `make bench` through bench/annotate_page.sh)
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";

const here = new URL(".", import.meta.url).pathname;
const dist = resolve(process.argv[2] ?? join(here, "../dist"));
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
const server = createServer((req, res) => {
  const file = normalize(join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname)));
  if (!file.startsWith(dist)) return res.writeHead(403).end();
  let body;
  try {
    body = readFileSync(file);
  } catch {
    return res.writeHead(404).end();
  }
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
});
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const base = `http://127.0.0.1:${server.address().port}`;
const fakeBridge = readFileSync(join(here, "../tests/fake-bridge.js"), "utf8");
const browser = await chromium.launch({
  executablePath: process.env.MORVANE_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking"],
});

/** Opens the editor on a generated noisy capture of w x h, with the given annotations as its project. */
async function open(w, h, annotations) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  await context.addInitScript(
    ({ w, h, annotations }) => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext("2d");
      const img = ctx.createImageData(w, h);
      // Flat 16-pixel cells of varying colours with a fine stripe: a screenshot compresses about so.
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const i = (y * w + x) * 4;
          const v = ((x >> 4) * 73 + (y >> 4) * 151) & 255;
          img.data[i] = v;
          img.data[i + 1] = (v * 3 + (x % 7 === 0 ? 40 : 0)) & 255;
          img.data[i + 2] = 255 - v;
          img.data[i + 3] = 255;
        }
      }
      ctx.putImageData(img, 0, 0);
      const url = canvas.toDataURL("image/png");
      window.benchProject = () => ({
        reply: annotations.length ? JSON.stringify({ version: 1, createdAt: "", baseImage: url, annotations }) : null,
      });
      window.benchImage = () => ({ reply: url });
    },
    { w, h, annotations },
  );
  await context.addInitScript({
    content: `${fakeBridge}\nwindow.installFakeBridge(${JSON.stringify({
      label: "annotate",
      commands: {
        read_project: { page: "benchProject" },
        read_image_data_url: { page: "benchImage" },
        save_project: { reply: null },
        overwrite_capture: { reply: null },
      },
    })});`,
  });
  const page = await context.newPage();
  if (process.env.BENCH_LOG) page.on("console", (m) => console.log("page:", m.text()));
  await page.goto(`${base}/annotate.html?path=/bench/shot.png`);
  await page.waitForSelector('[data-testid="annotate-canvas"] canvas', { timeout: 120_000 });
  return { page, close: () => context.close() };
}

function shapes(n, w, h) {
  const list = [];
  for (let i = 0; i < n; i++) {
    const x = (i * 97) % (w - 200);
    const y = (i * 53) % (h - 120);
    const kind = i % 4;
    if (kind === 0) list.push({ id: "r" + i, type: "rect", x, y, width: 120, height: 80, color: "#FF3B30", strokeWidth: 4, fill: null });
    else if (kind === 1) list.push({ id: "a" + i, type: "arrow", x: 0, y: 0, points: [x, y, x + 150, y + 60], color: "#007AFF", strokeWidth: 4 });
    else if (kind === 2) list.push({ id: "t" + i, type: "text", x, y, text: "Label " + i, fontSize: 32, color: "#34C759" });
    else list.push({ id: "c" + i, type: "counter", x, y, n: i, color: "#AF52DE" });
  }
  return list;
}

/** Frame intervals in milliseconds while a pencil stroke gets one pointer move per frame. */
async function pointerToFrame(annotations) {
  const { page, close } = await open(1920, 1080, annotations);
  await page.click('[aria-label="Pencil"]');
  const box = await page.$eval('[data-testid="annotate-canvas"]', (el) => el.getBoundingClientRect().toJSON());
  await page.mouse.move(box.left + 100, box.top + 100);
  await page.mouse.down();
  const samples = await page.evaluate(
    ({ left, top }) =>
      new Promise((resolve) => {
        const out = [];
        let last = 0;
        let i = 0;
        const tick = (t) => {
          if (last) out.push(t - last);
          last = t;
          if (i++ === 300) return resolve(out);
          window.dispatchEvent(new MouseEvent("mousemove", { clientX: left + 100 + i * 2, clientY: top + 100 + (i % 40) * 3 }));
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    box,
  );
  await page.mouse.up();
  await close();
  return samples.sort((a, b) => a - b);
}

/**
 * One PNG encode of the capture (median of three), then Done with the annotations in the same page, median
 * of three each way: right after the annotations moved (a nudge), and after they rested for 3 s (the
 * screen's own rebuild of a moved 3000 x 1500 blur takes about a second), the two interleaved.
 */
async function doneTime(annotations) {
  const { page, close } = await open(3840, 2160, annotations);
  const encodes = await page.evaluate(async () => {
    const img = new Image();
    img.src = window.benchImage().reply;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    c.getContext("2d").drawImage(img, 0, 0);
    const out = [];
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now();
      c.toDataURL("image/png");
      out.push(performance.now() - t0);
    }
    return out.sort((a, b) => a - b);
  });
  await page.keyboard.press("Control+a");
  const once = async (restMs, dx) => {
    await page.keyboard.press(dx > 0 ? "ArrowRight" : "ArrowLeft");
    if (restMs) await page.waitForTimeout(restMs);
    const before = await page.evaluate(() => window.__fakeBridge.callsOf("overwrite_capture").length);
    const t0 = await page.evaluate(() => performance.now());
    await page.click('button:has-text("Done")');
    await page.waitForFunction((n) => window.__fakeBridge.callsOf("overwrite_capture").length > n, before, { timeout: 120_000 });
    return (await page.evaluate(() => performance.now())) - t0;
  };
  const moved = [];
  const rested = [];
  for (let i = 0; i < 3; i++) {
    moved.push(await once(0, i % 2 ? -1 : 1));
    rested.push(await once(3000, i % 2 ? 1 : -1));
  }
  await close();
  const median = (list) => list.sort((a, b) => a - b)[1];
  return { moved: median(moved), rested: median(rested), encode: encodes[1] };
}

const pct = (s, p) => s[Math.min(s.length - 1, Math.floor((s.length * p) / 100))];
const fmt = (n) => n.toFixed(1);
try {
  const empty = await pointerToFrame([]);
  const busy = await pointerToFrame(shapes(200, 1920, 1080));
  console.log(
    `annotate frame time drawing over 200 shapes: p50 ${fmt(pct(busy, 50))} ms, p99 ${fmt(pct(busy, 99))} ms,` +
      ` ${busy.filter((t) => t > 20).length} of ${busy.length} frames over 20 ms` +
      ` (no shapes: p50 ${fmt(pct(empty, 50))} ms, p99 ${fmt(pct(empty, 99))} ms; ratio p99 ${(pct(busy, 99) / pct(empty, 99)).toFixed(2)}x; budget 16.7 ms)`,
  );
  const { moved, rested, encode } = await doneTime([{ id: "b", type: "blur", x: 400, y: 300, width: 3000, height: 1500 }]);
  console.log(
    `annotate Done on 3840x2160 with a 3000x1500 blur: ${fmt(rested)} ms to overwrite_capture after a 3 s rest,` +
      ` ${fmt(moved)} ms right after the blur moved` +
      ` (one PNG encode of the capture: ${fmt(encode)} ms; ratios ${(rested / encode).toFixed(2)}x and ${(moved / encode).toFixed(2)}x)`,
  );
} finally {
  await browser.close();
  server.close();
}
