// The annotation editor in Chromium with the fake bridge: drawing every kind with the mouse, Done, and the
// PNG sent to overwrite_capture decoded and checked pixel by pixel; redactions, the crop, the project
// round trip, undo and redo, and the failures that must not reach the capture.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePng, encodePng, hexToRgba, near, usePages, type OpenedPage, type Rgba } from "./harness";

const PATH = "/home/u/Pictures/Morvane/Screenshot 2026-03-14 at 09.26.53.png";
const ADDRESS = "annotate.html?path=" + encodeURIComponent(PATH);
const W = 800;
const H = 600;
const RED = hexToRgba("#FF3B30");

/** A busy fixture: 4-pixel cells of varying colours, so a blur or pixelation visibly lowers the variance. */
function fixturePixel(x: number, y: number): Rgba {
  const cx = x >> 2;
  const cy = y >> 2;
  const v = (cx * 73 + cy * 151 + ((cx * cy) % 7) * 31) & 255;
  return { r: v, g: (v * 3 + 60) & 255, b: 255 - v, a: 255 };
}
function fixtureUrl(): string {
  const rgba = new Uint8Array(W * H * 4);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const p = fixturePixel(x, y);
      rgba.set([p.r, p.g, p.b, 255], (y * W + x) * 4);
    }
  }
  return "data:image/png;base64," + encodePng(W, H, rgba).toString("base64");
}
const FIXTURE = fixtureUrl();

type Decoded = ReturnType<typeof decodePng>;

/** A saved rectangle record, as a project file holds it. */
const rect = (id: string, x: number, y: number, width: number, height: number) => ({
  id, type: "rect", x, y, width, height, color: "#FF3B30", strokeWidth: 4, fill: null,
});

const calls = (page: Page, name: string) =>
  page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name) as Promise<any[]>;

async function waitCalls(page: Page, name: string, count: number) {
  await page.waitForFunction(([n, c]) => (window as any).__fakeBridge.callsOf(n).length >= c, [name, count] as const, { timeout: 60_000 });
}

async function ready(page: Page) {
  await page.waitForSelector('[data-testid="annotate-canvas"] canvas');
  // The stage has been sized to its container.
  await page.waitForFunction(() => {
    const el = document.querySelector('[data-testid="annotate-canvas"]');
    return el !== null && el.clientWidth > 100;
  });
}

/** Screen position of an image point at the fitted view (zoom 1, no pan), from the container's box. */
async function screenOf(page: Page, region = { x: 0, y: 0, width: W, height: H }) {
  const box = await page.$eval('[data-testid="annotate-canvas"]', (el) => el.getBoundingClientRect().toJSON());
  const fit = Math.min((box.width - 56) / region.width, (box.height - 56) / region.height, 1);
  const stageX = (box.width - region.width * fit) / 2 - region.x * fit;
  const stageY = (box.height - region.height * fit) / 2 - region.y * fit;
  return (x: number, y: number): [number, number] => [box.left + stageX + x * fit, box.top + stageY + y * fit];
}

async function chooseTool(page: Page, label: string) {
  await page.click(`[data-testid="toolbar"] button[aria-label="${label}"]`);
}

async function drag(page: Page, from: [number, number], to: [number, number], region?: { x: number; y: number; width: number; height: number }) {
  const at = await screenOf(page, region);
  await page.mouse.move(...at(...from));
  await page.mouse.down();
  await page.mouse.move(...at((from[0] + to[0]) / 2, (from[1] + to[1]) / 2), { steps: 4 });
  await page.mouse.move(...at(...to), { steps: 4 });
  await page.mouse.up();
}

/** Presses Done and decodes the PNG that reached overwrite_capture. */
async function done(page: Page): Promise<Decoded> {
  const before = (await calls(page, "overwrite_capture")).length;
  await page.click('button:has-text("Done")');
  await waitCalls(page, "overwrite_capture", before + 1);
  const args = (await calls(page, "overwrite_capture"))[before];
  expect(args.path).toBe(PATH);
  return decodePng(Buffer.from(args.dataB64, "base64"));
}

function sameAsFixture(img: Decoded, x: number, y: number, ox = 0, oy = 0) {
  const p = img.pixel(x, y);
  const f = fixturePixel(x + ox, y + oy);
  return p.r === f.r && p.g === f.g && p.b === f.b;
}

/** Pixels outside the box (grown by a margin) that differ from the fixture. */
function changedOutside(img: Decoded, box: { x0: number; y0: number; x1: number; y1: number }, margin: number): number {
  let n = 0;
  for (let y = 0; y < img.height; y += 3) {
    for (let x = 0; x < img.width; x += 3) {
      const inside = x >= box.x0 - margin && x <= box.x1 + margin && y >= box.y0 - margin && y <= box.y1 + margin;
      if (!inside && !sameAsFixture(img, x, y)) n++;
    }
  }
  return n;
}

function variance(img: Decoded, x0: number, y0: number, x1: number, y1: number, source?: (x: number, y: number) => Rgba): number {
  const values: number[] = [];
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) values.push((source ? source(x, y) : img.pixel(x, y)).r);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return values.reduce((a, b) => a + (b - mean) ** 2, 0) / values.length;
}

// Each test waits for conditions; the generous limit only matters on a loaded machine.
describe("annotation editor page", { timeout: 120_000 }, () => {
  const pages = usePages();
  let opened: OpenedPage;
  const bridge = (readProject: string | null = null) => ({
    label: "annotate",
    commands: {
      read_image_data_url: { reply: FIXTURE },
      read_project: { reply: readProject },
      save_project: { reply: null },
      overwrite_capture: { reply: null },
      copy_image_b64: { reply: null },
      save_binary_file: { reply: null },
      open_background: { reply: null },
      "plugin:dialog|save": { reply: "/home/u/out/Annotated.png" },
    },
  });

  beforeAll(async () => {
    opened = await pages.open(ADDRESS, { viewport: { width: 1100, height: 760 }, bridge: bridge() });
  });

  async function fresh(): Promise<Page> {
    // Preferences written by an earlier test (the colour) would change what this one draws.
    await opened.page.evaluate(() => window.localStorage.clear());
    await opened.goto(ADDRESS);
    await ready(opened.page);
    return opened.page;
  }

  it("opens the capture, and Done saves the project, then the edited image, then closes", async () => {
    const page = await fresh();
    expect(await calls(page, "read_project")).toEqual([{ capturePath: PATH }]);
    expect(await calls(page, "read_image_data_url")).toEqual([{ path: PATH }]);
    await chooseTool(page, "Rectangle");
    await drag(page, [100, 100], [300, 200]);
    const img = await done(page);
    expect([img.width, img.height]).toEqual([W, H]);
    // The stroke (width 4 at this size) is the current colour along the edges...
    for (const [x, y] of [[100, 150], [300, 150], [200, 100], [200, 200]]) expect(near(img.pixel(x, y), RED, 3)).toBe(true);
    // ...inside the unfilled box and everywhere beyond the stroke the fixture is untouched.
    expect(sameAsFixture(img, 200, 150)).toBe(true);
    expect(changedOutside(img, { x0: 100, y0: 100, x1: 300, y1: 200 }, 4)).toBe(0);
    const names = (await page.evaluate(() => (window as any).__fakeBridge.calls.map((c: any) => c.name))) as string[];
    const order = names.filter((n) => ["save_project", "overwrite_capture", "plugin:window|close"].includes(n));
    expect(order).toEqual(["save_project", "overwrite_capture", "plugin:window|close"]);
    expect(opened.errors).toEqual([]);
  });

  it("draws every kind where the mouse went and leaves the rest of the capture as it was", async () => {
    const page = await fresh();
    const at = await screenOf(page);
    await chooseTool(page, "Arrow");
    await drag(page, [100, 300], [300, 300]);
    await chooseTool(page, "Line");
    await drag(page, [100, 400], [300, 400]);
    await chooseTool(page, "Measure (ruler)");
    await drag(page, [400, 100], [600, 100]);
    await chooseTool(page, "Ellipse");
    await drag(page, [400, 200], [600, 300]);
    await chooseTool(page, "Pencil");
    await drag(page, [100, 500], [300, 500]);
    await chooseTool(page, "Highlighter");
    await drag(page, [400, 500], [600, 500]);
    await chooseTool(page, "Counter");
    await page.mouse.click(...at(720, 560));
    await chooseTool(page, "Text");
    await page.mouse.click(...at(650, 380));
    await page.waitForSelector('[data-testid="text-field"]:focus');
    await page.keyboard.type("Hi");
    await page.keyboard.press("Enter");
    await page.waitForSelector('[data-testid="text-field"]', { state: "detached" });
    const img = await done(page);

    for (const [x, y, what] of [
      [200, 300, "arrow"],
      [298, 300, "arrow head"],
      [200, 400, "line"],
      [500, 100, "ruler"],
      [401, 250, "ellipse"],
      [200, 500, "pencil"],
      [710, 560, "counter"],
    ] as const) {
      expect([what, near(img.pixel(x, y), RED, 3)]).toEqual([what, true]);
    }
    // Inside the ellipse and above the lines nothing changed.
    expect(sameAsFixture(img, 500, 250)).toBe(true);
    expect(sameAsFixture(img, 200, 280)).toBe(true);
    // The highlighter is a 45 % tint of the colour over the capture.
    const f = fixturePixel(500, 500);
    const tint = { r: 0.55 * f.r + 0.45 * RED.r, g: 0.55 * f.g + 0.45 * RED.g, b: 0.55 * f.b + 0.45 * RED.b, a: 255 };
    expect(near(img.pixel(500, 500), tint, 3)).toBe(true);
    // The counter's number is white on its disc; the text is drawn in the colour.
    expect(near(img.pixel(720, 560), { r: 255, g: 255, b: 255, a: 255 }, 40) || near(img.pixel(720, 560), RED, 3)).toBe(true);
    let textPixels = 0;
    for (let y = 380; y < 420; y++) for (let x = 650; x < 700; x++) if (near(img.pixel(x, y), RED, 6)) textPixels++;
    expect(textPixels).toBeGreaterThan(30);
    // A corner far from every shape is untouched.
    for (let y = 0; y < 80; y += 2) for (let x = 0; x < 80; x += 2) expect(sameAsFixture(img, x, y)).toBe(true);
    expect(opened.errors).toEqual([]);
  });

  it("blurs and pixelates their boxes only, lowering the variance there", async () => {
    const page = await fresh();
    await chooseTool(page, "Blur (destructive on export)");
    await drag(page, [100, 100], [300, 250]);
    await chooseTool(page, "Pixelate (destructive on export)");
    await drag(page, [400, 100], [600, 250]);
    const img = await done(page);
    for (const [x0, x1] of [[100, 300], [400, 600]]) {
      const before = variance(img, x0 + 20, 120, x1 - 20, 230, fixturePixel);
      const after = variance(img, x0 + 20, 120, x1 - 20, 230);
      expect(after).toBeLessThan(before / 4);
    }
    expect(changedOutside(img, { x0: 100, y0: 100, x1: 600, y1: 250 }, 1)).toBe(0);
    // The project keeps no redaction: they are burned into its base image.
    const project = JSON.parse(Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8"));
    expect(project.annotations).toEqual([]);
    const base = decodePng(Buffer.from(project.baseImage.split(",")[1], "base64"));
    expect(variance(base, 120, 120, 280, 230)).toBeCloseTo(variance(img, 120, 120, 280, 230), 6);
  });

  it("filters a moved redaction at its new box, the same whether made ahead at rest or at Done, and draws shapes over it", async () => {
    const project = (x: number) =>
      JSON.stringify({ version: 1, createdAt: "", baseImage: FIXTURE, annotations: [{ id: "b", type: "blur", x, y: 100, width: 200, height: 150 }] });
    // Past the page's rest delay and its next idle period, so the version made ahead is there.
    const rest = (page: Page) => page.evaluate(() => new Promise((r) => setTimeout(() => requestIdleCallback(r), 600)));
    // A window smaller than the capture: the screen shows the blur at another ratio than the outputs.
    const viewport = { width: 700, height: 520 };
    const moved = await pages.open(ADDRESS, { viewport, bridge: bridge(project(100)) });
    const placed = await pages.open(ADDRESS, { viewport, bridge: bridge(project(150)) });
    try {
      await ready(moved.page);
      await rest(moved.page);
      await moved.page.keyboard.press("Control+a");
      for (let i = 0; i < 5; i++) await moved.page.keyboard.press("Shift+ArrowRight");
      const after = await done(moved.page);
      await ready(placed.page);
      await rest(placed.page);
      const there = await done(placed.page);
      let differing = 0;
      for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) if (!near(after.pixel(x, y), there.pixel(x, y), 0)) differing++;
      expect(differing).toBe(0);
      expect(variance(there, 170, 120, 330, 230)).toBeLessThan(variance(there, 170, 120, 330, 230, fixturePixel) / 4);
      // A shape drawn later is drawn over the base image made ahead, and the project keeps that base alone.
      await chooseTool(placed.page, "Rectangle");
      await drag(placed.page, [400, 300], [600, 400]);
      const drawn = await done(placed.page);
      expect([near(drawn.pixel(400, 350), RED, 3), near(drawn.pixel(250, 175), there.pixel(250, 175), 0)]).toEqual([true, true]);
      const saved = JSON.parse(Buffer.from((await calls(placed.page, "save_project"))[1].dataB64, "base64").toString("utf8"));
      const base = decodePng(Buffer.from(saved.baseImage.split(",")[1], "base64"));
      differing = 0;
      for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) if (!near(base.pixel(x, y), there.pixel(x, y), 0)) differing++;
      expect(differing).toBe(0);
      expect([moved.errors, placed.errors]).toEqual([[], []]);
    } finally {
      await moved.close();
      await placed.close();
    }
  });

  it("draws an opaque box where the redaction filter cannot run, never the original pixels", async () => {
    const failing = await pages.open(ADDRESS, {
      viewport: { width: 1100, height: 760 },
      bridge: bridge(),
      // Reading back a large area fails, as a canvas over the engine's limits does; the small reads of hit tests still work.
      prepare: (p) =>
        p.addInitScript(() => {
          const read = CanvasRenderingContext2D.prototype.getImageData;
          CanvasRenderingContext2D.prototype.getImageData = function (this: CanvasRenderingContext2D, ...args: any[]) {
            if (args[2] * args[3] > 1000) throw new Error("readback refused");
            return (read as any).apply(this, args);
          } as any;
        }),
    });
    try {
      await ready(failing.page).catch((e) => {
        throw new Error(`${e}: ${failing.errors.join("; ")}`);
      });
      await chooseTool(failing.page, "Blur (destructive on export)");
      await drag(failing.page, [100, 100], [300, 250]);
      const img = await done(failing.page).catch((e) => {
        throw new Error(`${e}: ${failing.errors.join("; ")}`);
      });
      for (const [x, y] of [[101, 101], [200, 175], [299, 249]]) expect(img.pixel(x, y)).toEqual({ r: 128, g: 128, b: 128, a: 255 });
    } finally {
      await failing.close();
    }
  });

  it("crops to the exact sub-rectangle and moves the saved annotations into it", async () => {
    const page = await fresh();
    await chooseTool(page, "Rectangle");
    await drag(page, [150, 100], [250, 200]);
    await chooseTool(page, "Crop");
    await drag(page, [100, 50], [500, 350]);
    await page.keyboard.press("Enter");
    // The toolbar's Crop button was clicked, yet Enter applied the crop and did not press it again.
    await page.waitForSelector('[aria-label="Select"][data-active="true"]');
    const img = await done(page);
    expect([img.width, img.height]).toEqual([400, 300]);
    let mismatches = 0;
    for (let y = 0; y < 300; y += 2) {
      for (let x = 0; x < 400; x += 2) {
        const onRect = x >= 46 && x <= 154 && y >= 46 && y <= 154;
        if (!onRect && !sameAsFixture(img, x, y, 100, 50)) mismatches++;
      }
    }
    expect(mismatches).toBe(0);
    expect(near(img.pixel(50, 100), RED, 3)).toBe(true);
    const project = JSON.parse(Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8"));
    expect(project.annotations.map((a: any) => [a.type, a.x, a.y])).toEqual([["rect", 50, 50]]);
  });

  it("applies a crop whose Enter came while the button was still down, with the rectangle the release leaves", async () => {
    const page = await fresh();
    await chooseTool(page, "Crop");
    const at = await screenOf(page);
    await page.mouse.move(...at(100, 50));
    await page.mouse.down();
    await page.mouse.move(...at(300, 200), { steps: 4 });
    await page.keyboard.press("Enter");
    await page.mouse.move(...at(500, 350), { steps: 4 });
    await page.mouse.up();
    await page.waitForSelector('[aria-label="Select"][data-active="true"]');
    const img = await done(page);
    expect([img.width, img.height]).toEqual([400, 300]);
  });

  it("reopens a saved project with its annotations editable, and Done gives the same pixels again", async () => {
    const page = await fresh();
    await chooseTool(page, "Rectangle");
    await drag(page, [150, 100], [250, 200]);
    await chooseTool(page, "Blur (destructive on export)");
    await drag(page, [300, 300], [450, 400]);
    await chooseTool(page, "Counter");
    const at = await screenOf(page);
    await page.mouse.click(...at(600, 450));
    await chooseTool(page, "Spotlight");
    await drag(page, [500, 100], [700, 250]);
    const first = await done(page);
    const projectText = Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8");
    expect(JSON.parse(projectText).annotations.map((a: any) => a.type)).toEqual(["rect", "counter", "spotlight"]);

    const again = await pages.open(ADDRESS, { viewport: { width: 1100, height: 760 }, bridge: bridge(projectText) });
    try {
      await ready(again.page);
      expect(await calls(again.page, "read_image_data_url")).toEqual([]);
      expect(await again.page.isDisabled('[title="Undo (Ctrl+Z)"]')).toBe(true);
      const second = await done(again.page);
      let differing = 0;
      for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) if (!near(first.pixel(x, y), second.pixel(x, y), 0)) differing++;
      expect(differing).toBe(0);
      // The counter is still an annotation: Ctrl+A and Delete remove it with the rest.
      await again.page.keyboard.press("Control+a");
      await again.page.keyboard.press("Delete");
      const cleared = await done(again.page);
      // The blur stays burned into the base image; the rectangle, the counter and the dimming are gone.
      expect(variance(cleared, 310, 310, 440, 390)).toBeLessThan(variance(cleared, 310, 310, 440, 390, fixturePixel) / 4);
      for (const [x, y] of [[150, 150], [600, 450], [700, 300]]) expect(sameAsFixture(cleared, x, y)).toBe(true);
    } finally {
      await again.close();
    }
  });

  it("undoes and redoes with the keys and the buttons", async () => {
    const page = await fresh();
    expect(await page.isDisabled('[title="Undo (Ctrl+Z)"]')).toBe(true);
    await chooseTool(page, "Rectangle");
    await drag(page, [100, 100], [200, 200]);
    await drag(page, [400, 100], [500, 200]);
    await page.keyboard.press("Control+z");
    let img = await done(page);
    expect([near(img.pixel(100, 150), RED, 3), sameAsFixture(img, 400, 150)]).toEqual([true, true]);
    await page.keyboard.press("Control+z");
    expect(await page.isDisabled('[title="Undo (Ctrl+Z)"]')).toBe(true);
    await page.keyboard.press("Control+Shift+z");
    await page.click('[title="Redo (Ctrl+Shift+Z)"]');
    expect(await page.isDisabled('[title="Redo (Ctrl+Shift+Z)"]')).toBe(true);
    img = await done(page);
    expect([near(img.pixel(100, 150), RED, 3), near(img.pixel(400, 150), RED, 3)]).toEqual([true, true]);
  });

  it("commits the text being edited before Done renders", async () => {
    const page = await fresh();
    await chooseTool(page, "Text");
    const at = await screenOf(page);
    await page.mouse.click(...at(300, 300));
    await page.waitForSelector('[data-testid="text-field"]:focus');
    await page.keyboard.type("Pending");
    const img = await done(page);
    let textPixels = 0;
    for (let y = 300; y < 340; y++) for (let x = 300; x < 420; x++) if (near(img.pixel(x, y), RED, 6)) textPixels++;
    expect(textPixels).toBeGreaterThan(50);
    const project = JSON.parse(Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8"));
    expect(project.annotations.map((a: any) => a.text)).toEqual(["Pending"]);
  });

  it("starts every output from a clear canvas: what was undone never shows through a transparent capture", async () => {
    const clear = "data:image/png;base64," + encodePng(W, H, new Uint8Array(W * H * 4)).toString("base64");
    const see = await pages.open(ADDRESS, {
      viewport: { width: 1100, height: 760 },
      bridge: { ...bridge(), commands: { ...bridge().commands, read_image_data_url: { reply: clear } } },
    });
    try {
      await ready(see.page);
      // Past the page's rest delay and its next idle period: the output canvas made ahead is the one used.
      await see.page.evaluate(() => new Promise((r) => setTimeout(() => requestIdleCallback(r), 600)));
      await chooseTool(see.page, "Rectangle");
      await drag(see.page, [100, 100], [300, 200]);
      expect(near((await done(see.page)).pixel(100, 150), RED, 3)).toBe(true);
      await see.page.keyboard.press("Control+z");
      const img = await done(see.page);
      let drawn = 0;
      for (let y = 0; y < H; y += 2) for (let x = 0; x < W; x += 2) if (img.pixel(x, y).a !== 0) drawn++;
      expect(drawn).toBe(0);
      expect(see.errors).toEqual([]);
    } finally {
      await see.close();
    }
  });

  it("writes nothing when the render gives no image, and says so", async () => {
    const failing = await pages.open(ADDRESS, {
      viewport: { width: 1100, height: 760 },
      bridge: bridge(),
      prepare: (p) =>
        p.addInitScript(() => {
          HTMLCanvasElement.prototype.toDataURL = () => "data:,";
        }),
    });
    try {
      await ready(failing.page);
      await failing.page.click('button:has-text("Done")');
      await failing.page.waitForSelector('[data-testid="toast"]');
      expect(await failing.page.textContent('[data-testid="toast"]')).toBe("Save failed: render failed: the canvas gave no image");
      expect(await calls(failing.page, "save_project")).toEqual([]);
      expect(await calls(failing.page, "overwrite_capture")).toEqual([]);
      expect(await calls(failing.page, "plugin:window|close")).toEqual([]);
    } finally {
      await failing.close();
    }
  });

  it("copies, exports PNG, JPEG at the slider's quality and the project, and opens the composer after saving", async () => {
    const page = await fresh();
    const setReply = (name: string, spec: unknown) => page.evaluate(([n, r]) => (window as any).__fakeBridge.setReply(n, r), [name, spec] as const);
    const toast = (text: string) => page.waitForFunction((t) => document.querySelector('[data-testid="toast"]')?.textContent === t, text);
    // The qualities the page asks the canvas for.
    await page.evaluate(() => {
      const encode = HTMLCanvasElement.prototype.toDataURL;
      (window as any).__encodes = [];
      HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement, ...args: any[]) {
        (window as any).__encodes.push(args);
        return (encode as any).apply(this, args);
      } as any;
    });
    const exportItem = async (label: string) => {
      await page.click('[title="Export"]');
      await page.click(`button:has-text("${label}")`);
    };
    await chooseTool(page, "Rectangle");
    await drag(page, [100, 100], [300, 200]);

    await page.click('[title="Copy to clipboard (Ctrl+C)"]');
    await toast("Copied to clipboard");
    const copied = decodePng(Buffer.from((await calls(page, "copy_image_b64"))[0].dataB64, "base64"));
    expect([copied.width, copied.height, near(copied.pixel(100, 150), RED, 3), sameAsFixture(copied, 200, 150)]).toEqual([W, H, true, true]);

    await exportItem("Export PNG…");
    await toast("PNG exported");
    expect((await calls(page, "plugin:dialog|save"))[0]).toEqual({ defaultPath: "Annotated.png", filters: [{ name: "PNG", extensions: ["png"] }] });
    const png = (await calls(page, "save_binary_file"))[0];
    expect(png).toEqual({ dest: "/home/u/out/Annotated.png", dataB64: (await calls(page, "copy_image_b64"))[0].dataB64 });

    await page.click('[title="Export"]');
    await page.$eval('[aria-label="JPEG quality"]', (el) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, "75");
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await page.waitForSelector('span:has-text("75%")');
    await setReply("plugin:dialog|save", { reply: "/home/u/out/Annotated.jpg" });
    await page.click('button:has-text("Export JPEG…")');
    await toast("JPEG exported");
    expect((await calls(page, "plugin:dialog|save"))[1]).toEqual({ defaultPath: "Annotated.jpg", filters: [{ name: "JPEG", extensions: ["jpg", "jpeg"] }] });
    const jpeg = (await calls(page, "save_binary_file"))[1];
    expect([jpeg.dest, Buffer.from(jpeg.dataB64, "base64").subarray(0, 3).toString("hex")]).toEqual(["/home/u/out/Annotated.jpg", "ffd8ff"]);
    expect((await page.evaluate(() => (window as any).__encodes)).filter((a: any[]) => a[0] === "image/jpeg")).toEqual([["image/jpeg", 0.75]]);

    await setReply("plugin:dialog|save", { reply: "/home/u/out/Project.morvane" });
    await exportItem("Save project (.morvane)…");
    await toast("Project saved");
    expect((await calls(page, "plugin:dialog|save"))[2]).toEqual({ defaultPath: "Project.morvane", filters: [{ name: "Morvane project", extensions: ["morvane"] }] });
    const projectFile = (await calls(page, "save_binary_file"))[2];
    const exported = JSON.parse(Buffer.from(projectFile.dataB64, "base64").toString("utf8"));
    expect([projectFile.dest, exported.annotations.map((a: any) => [a.type, a.x, a.y])]).toEqual(["/home/u/out/Project.morvane", [["rect", 100, 100]]]);
    const exportedBase = decodePng(Buffer.from(exported.baseImage.split(",")[1], "base64"));
    expect([exportedBase.width, sameAsFixture(exportedBase, 100, 150)]).toEqual([W, true]);

    // A cancelled dialog writes nothing.
    await setReply("plugin:dialog|save", { reply: null });
    await exportItem("Export PNG…");
    await waitCalls(page, "plugin:dialog|save", 4);
    expect(await calls(page, "save_binary_file")).toHaveLength(3);
    // Exports and the copy never touch the capture.
    expect([await calls(page, "save_project"), await calls(page, "overwrite_capture")]).toEqual([[], []]);

    await page.click('[title="Background tool"]');
    await waitCalls(page, "open_background", 1);
    expect(await calls(page, "open_background")).toEqual([{ path: PATH }]);
    const names = (await page.evaluate(() => (window as any).__fakeBridge.calls.map((c: any) => c.name))) as string[];
    expect(names.filter((n) => ["save_project", "overwrite_capture", "open_background"].includes(n))).toEqual(["save_project", "overwrite_capture", "open_background"]);
    expect(await calls(page, "plugin:window|close")).toEqual([]);
    expect(opened.errors).toEqual([]);
  });

  it("says so when a copy, an export or the capture's overwrite fails, and stays open", async () => {
    const page = await fresh();
    const setReply = (name: string, spec: unknown) => page.evaluate(([n, r]) => (window as any).__fakeBridge.setReply(n, r), [name, spec] as const);
    const toast = (text: string) => page.waitForFunction((t) => document.querySelector('[data-testid="toast"]')?.textContent === t, text);
    await setReply("copy_image_b64", { error: "clipboard failed: no owner" });
    await setReply("save_binary_file", { error: "write failed: No space left on device" });
    await setReply("overwrite_capture", { error: "the capture is gone" });
    await page.click('[title="Copy to clipboard (Ctrl+C)"]');
    await toast("Copy failed: clipboard failed: no owner");
    await page.click('[title="Export"]');
    await page.click('button:has-text("Export PNG…")');
    await toast("Export failed: write failed: No space left on device");
    await page.click('button:has-text("Done")');
    await toast("Save failed: the capture is gone");
    expect(await calls(page, "plugin:window|close")).toEqual([]);
    await page.click('[title="Background tool"]');
    await waitCalls(page, "overwrite_capture", 2);
    await page.waitForFunction(() => document.querySelector('[data-testid="toast"]')?.textContent?.startsWith("Save failed"));
    expect(await calls(page, "open_background")).toEqual([]);
    // The capture was replaced but the copy refused: said as a copy failure, and the editor stays open.
    await setReply("overwrite_capture", { error: "clipboard failed: no owner" });
    await page.click('button:has-text("Done")');
    await waitCalls(page, "overwrite_capture", 3);
    await toast("Copy failed: clipboard failed: no owner");
    expect(await calls(page, "plugin:window|close")).toEqual([]);
  });

  it("dims everything but the spotlight, which keeps the capture as it was", async () => {
    const page = await fresh();
    await chooseTool(page, "Spotlight");
    await drag(page, [200, 150], [500, 400]);
    await chooseTool(page, "Arrow");
    await drag(page, [600, 500], [750, 500]);
    const img = await done(page);
    for (const [x, y] of [[210, 160], [350, 275], [490, 390]]) expect(sameAsFixture(img, x, y)).toBe(true);
    for (const [x, y] of [[20, 20], [190, 275], [350, 410], [700, 100]]) {
      const f = fixturePixel(x, y);
      expect(near(img.pixel(x, y), { r: 0.45 * f.r, g: 0.45 * f.g, b: 0.45 * f.b, a: 255 }, 2)).toBe(true);
    }
    // The arrow over the dimming keeps its own colour.
    expect(near(img.pixel(670, 500), RED, 3)).toBe(true);
    const project = JSON.parse(Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8"));
    const base = decodePng(Buffer.from(project.baseImage.split(",")[1], "base64"));
    expect([sameAsFixture(base, 20, 20), sameAsFixture(base, 670, 500)]).toEqual([true, true]);
  });

  it("ignores a right-button drag, keeps no focus on buttons and reads tool keys on any layout", async () => {
    const page = await fresh();
    await chooseTool(page, "Rectangle");
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe("BODY");
    const at = await screenOf(page);
    await page.mouse.move(...at(100, 100));
    await page.mouse.down({ button: "right" });
    await page.mouse.move(...at(300, 300), { steps: 4 });
    await page.mouse.up({ button: "right" });
    // Space and Enter after a click on a toolbar button press nothing.
    await page.click('[title="Fill shape"]');
    await page.keyboard.press("Space");
    await page.keyboard.press("Enter");
    expect(await page.getAttribute('[title="Fill shape"]', "data-active")).toBe("true");
    await page.click('[title="Fill shape"]');
    await drag(page, [400, 100], [500, 200]);
    // A Cyrillic layout types "к" on the R key; the key's place still chooses the tool.
    await page.keyboard.press("v");
    await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "о", code: "KeyO", bubbles: true })));
    await page.waitForSelector('[aria-label="Ellipse"][data-active="true"]');
    const img = await done(page);
    expect(changedOutside(img, { x0: 400, y0: 100, x1: 500, y1: 200 }, 4)).toBe(0);
    expect(near(img.pixel(400, 150), RED, 3)).toBe(true);
  });

  it("selects, drags, nudges and resizes an annotation as one undo step each", async () => {
    const page = await fresh();
    const at = await screenOf(page);
    await chooseTool(page, "Rectangle");
    await drag(page, [100, 100], [200, 200]);
    await chooseTool(page, "Select");
    // A press on the image empties the selection; a press on the stroke selects the rectangle again.
    await page.mouse.click(...at(600, 500));
    await page.mouse.move(...at(100, 150));
    await page.mouse.down();
    await page.mouse.move(...at(150, 180), { steps: 5 });
    await page.mouse.up();
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("ArrowDown");
    let img = await done(page);
    // Dragged by (50, 30), then nudged by (10, 1).
    expect([near(img.pixel(160, 200), RED, 3), near(img.pixel(260, 200), RED, 3), sameAsFixture(img, 100, 150)]).toEqual([true, true, true]);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    img = await done(page);
    expect([near(img.pixel(150, 200), RED, 3), near(img.pixel(250, 200), RED, 3)]).toEqual([true, true]);
    await page.keyboard.press("Control+z");
    img = await done(page);
    expect(near(img.pixel(100, 150), RED, 3)).toBe(true);

    // The bottom-right corner anchor of the frame (the rectangle was selected by the drag) resizes it.
    await page.mouse.click(...at(100, 150));
    await page.mouse.move(...at(200, 200));
    await page.mouse.down();
    await page.mouse.move(...at(300, 300), { steps: 6 });
    await page.mouse.up();
    img = await done(page);
    expect([near(img.pixel(300, 200), RED, 3), near(img.pixel(200, 300), RED, 3), sameAsFixture(img, 200, 150)]).toEqual([true, true, true]);
  });

  describe("transforms in the select tool", () => {
    type Saved = Record<string, any>;
    type Point = [number, number];
    interface Case {
      name: string;
      annotations: Saved[];
      /** The gesture, in image points (the view is fitted at 100 %), on the opened page. */
      act(page: Page, at: (x: number, y: number) => Point): Promise<void>;
      /** The fields each annotation is saved with (numbers within half a pixel or degree). */
      want: Record<string, Saved>;
    }
    const spotlight = { id: "s", type: "spotlight", x: 100, y: 100, width: 200, height: 100 };

    /** Where a part of the selection frame is on the page: "rotater", "bottom-right", ... */
    const anchor = (page: Page, name: string) =>
      page.evaluate((n) => {
        const stage = (window as any).Konva.stages[0];
        const node = stage.findOne(".selection-transformer").findOne("." + n);
        const p = node.getAbsolutePosition();
        const box = stage.container().getBoundingClientRect();
        return [box.left + p.x, box.top + p.y] as [number, number];
      }, name);
    const move = async (page: Page, from: Point, to: Point) => {
      await page.mouse.move(...from);
      await page.mouse.down();
      await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2, { steps: 4 });
      await page.mouse.move(...to, { steps: 4 });
      await page.mouse.up();
    };
    const withShift = async (page: Page, gesture: () => Promise<void>) => {
      await page.keyboard.down("Shift");
      await gesture();
      await page.keyboard.up("Shift");
    };
    /** Drags the rotation handle of the box around its centre by `degrees` (clockwise). */
    const rotate = async (page: Page, at: (x: number, y: number) => Point, centre: Point, degrees: number) => {
      const c = at(...centre);
      const from = await anchor(page, "rotater");
      const angle = ((-90 + degrees) * Math.PI) / 180;
      await move(page, from, [c[0] + 150 * Math.cos(angle), c[1] + 150 * Math.sin(angle)]);
    };
    // The corner of a 200 × 100 box dragged by (100, 150): free, it becomes 300 × 250; with its ratio kept
    // the drag's distance from the fixed corner scales both sides (√(300² + 250²) / √(200² + 100²)).
    const kept = Math.hypot(300, 250) / Math.hypot(200, 100);
    const cornerDrag = async (page: Page, at: (x: number, y: number) => Point, select: Point) => {
      await page.mouse.click(...at(...select));
      const from = await anchor(page, "bottom-right");
      await move(page, from, [from[0] + 100, from[1] + 150]);
    };

    const cases: Case[] = [
      {
        name: "a rectangle turned by its handle keeps the angle",
        annotations: [rect("r", 300, 250, 200, 100)],
        act: async (page, at) => {
          await page.mouse.click(...at(300, 300));
          await rotate(page, at, [400, 300], 40);
        },
        want: { r: { rotation: 40, width: 200, height: 100 } },
      },
      {
        name: "with Shift the turn snaps to 15°",
        annotations: [rect("r", 300, 250, 200, 100)],
        act: async (page, at) => {
          await page.mouse.click(...at(300, 300));
          await withShift(page, () => rotate(page, at, [400, 300], 40));
        },
        want: { r: { rotation: 45, width: 200, height: 100 } },
      },
      {
        name: "a rectangle's corner keeps its ratio",
        annotations: [rect("r", 100, 100, 200, 100)],
        act: (page, at) => cornerDrag(page, at, [100, 150]),
        want: { r: { x: 100, y: 100, width: 200 * kept, height: 100 * kept } },
      },
      {
        name: "a spotlight's corner resizes freely",
        annotations: [spotlight],
        act: (page, at) => cornerDrag(page, at, [200, 150]),
        want: { s: { x: 100, y: 100, width: 300, height: 250 } },
      },
      {
        name: "a spotlight's corner keeps its ratio while Shift is held",
        annotations: [spotlight],
        act: async (page, at) => {
          await page.mouse.click(...at(200, 150));
          await withShift(page, async () => {
            const from = await anchor(page, "bottom-right");
            await move(page, from, [from[0] + 100, from[1] + 150]);
          });
        },
        want: { s: { x: 100, y: 100, width: 200 * kept, height: 100 * kept } },
      },
      {
        name: "a text's corner changes its font size",
        annotations: [{ id: "t", type: "text", x: 100, y: 400, text: "Hello", fontSize: 20, color: "#FF3B30" }],
        act: async (page, at) => {
          await page.mouse.click(...at(110, 410));
          const from = await anchor(page, "bottom-right");
          const origin = at(100, 400);
          // Twice as far from the fixed corner: twice the size.
          await move(page, from, [origin[0] + 2 * (from[0] - origin[0]), origin[1] + 2 * (from[1] - origin[1])]);
        },
        want: { t: { x: 100, y: 400, fontSize: 40 } },
      },
      {
        name: "an arrow's end handle moves that end, relative to its offset",
        annotations: [{ id: "a", type: "arrow", x: 10, y: 20, points: [90, 280, 290, 280], color: "#FF3B30", strokeWidth: 4 }],
        act: async (page, at) => {
          await page.mouse.click(...at(200, 300));
          await move(page, at(300, 300), at(350, 380));
        },
        want: { a: { x: 10, y: 20, points: [90, 280, 340, 360] } },
      },
      {
        name: "two selected annotations share a frame without anchors and nudge together; a plain press takes one alone",
        annotations: [rect("p", 100, 100, 100, 80), rect("q", 400, 100, 100, 80)],
        act: async (page, at) => {
          await page.mouse.click(...at(100, 140));
          await withShift(page, () => page.mouse.click(...at(400, 140)));
          const handles = await page.evaluate(() => {
            const tr = (window as any).Konva.stages[0].findOne(".selection-transformer");
            return [tr.nodes().length, tr.find("._anchor").filter((n: any) => n.visible()).length];
          });
          expect(handles).toEqual([2, 0]);
          await page.keyboard.press("Shift+ArrowRight");
          await move(page, at(110, 140), at(160, 190));
        },
        want: { p: { x: 160, y: 150, width: 100, height: 80 }, q: { x: 410, y: 100, width: 100, height: 80 } },
      },
      {
        name: "with Space held a press on an annotation pans the view instead",
        annotations: [rect("r", 100, 100, 200, 100)],
        act: async (page, at) => {
          const imageAt = () =>
            page.evaluate(() => {
              const p = (window as any).Konva.stages[0].findOne(".base-image").getAbsolutePosition();
              return [Math.round(p.x), Math.round(p.y)];
            });
          const before = await imageAt();
          await page.mouse.move(...at(100, 150));
          await page.keyboard.down(" ");
          await move(page, at(100, 150), at(160, 190));
          await page.keyboard.up(" ");
          const after = await imageAt();
          expect([after[0] - before[0], after[1] - before[1]]).toEqual([60, 40]);
        },
        want: { r: { x: 100, y: 100, width: 200, height: 100 } },
      },
    ];

    // One context for the table: each case serves its project through a page function and navigates anew.
    let table: OpenedPage;
    beforeAll(async () => {
      table = await pages.open(ADDRESS, {
        viewport: { width: 1100, height: 760 },
        bridge: { ...bridge(), commands: { ...bridge().commands, read_project: { page: "__caseProject" } } },
      });
    });
    afterAll(() => table.close());

    for (const c of cases) {
      it(c.name, async () => {
        const text = JSON.stringify({ version: 1, createdAt: "2026-03-14T09:26:53Z", baseImage: FIXTURE, annotations: c.annotations });
        const page = table.page;
        // Init scripts run in the order they were added: the latest case's project is the one served.
        await page.addInitScript((t) => ((window as any).__caseProject = () => ({ reply: t })), text);
        await table.goto(ADDRESS);
        await ready(page);
        await c.act(page, await screenOf(page));
        await page.click('button:has-text("Done")');
        await waitCalls(page, "save_project", 1);
        const saved = JSON.parse(Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8"));
        const got: Record<string, Saved> = {};
        for (const a of saved.annotations) {
          got[a.id] = {};
          for (const field of Object.keys(c.want[a.id] ?? {})) {
            const v = a[field] ?? (field === "rotation" ? 0 : undefined);
            const w = c.want[a.id][field];
            // Within half a unit of what is wanted counts as it.
            got[a.id][field] = Array.isArray(v)
              ? v.map((n: number, i: number) => (Math.abs(n - w[i]) <= 0.5 ? w[i] : n))
              : typeof v === "number" && Math.abs(v - w) <= 0.5 ? w : v;
          }
        }
        expect(got).toEqual(c.want);
        expect(table.errors).toEqual([]);
      });
    }
  });

  it("opens the capture itself when the project's base image does not decode", async () => {
    const broken = JSON.stringify({
      version: 1,
      createdAt: "2026-03-14T09:26:53Z",
      baseImage: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB",  // a PNG cut short after its header
      annotations: [rect("r", 100, 100, 200, 100)],
    });
    const opened = await pages.open(ADDRESS, { viewport: { width: 1100, height: 760 }, bridge: bridge(broken) });
    try {
      const page = opened.page;
      await ready(page);
      expect(await calls(page, "read_image_data_url")).toEqual([{ path: PATH }]);
      const img = await done(page);
      // The capture, whole and untouched: the broken project's annotations went with its image.
      expect([img.width, img.height]).toEqual([W, H]);
      for (const [x, y] of [[0, 0], [150, 100], [200, 150], [799, 599]]) expect([x, y, sameAsFixture(img, x, y)]).toEqual([x, y, true]);
      const saved = JSON.parse(Buffer.from((await calls(page, "save_project"))[0].dataB64, "base64").toString("utf8"));
      expect(saved.annotations).toEqual([]);
      expect(decodePng(Buffer.from(saved.baseImage.split(",")[1], "base64")).width).toBe(W);
    } finally {
      await opened.close();
    }
  });

  it("keeps recent colours unique, newest first, and draws in the chosen colour", async () => {
    const page = await fresh();
    const pick = async (label: string) => {
      await page.click('[title="Color"]');
      await page.click(`[aria-label="${label}"]`);
    };
    await pick("color #34C759");
    await pick("color #007AFF");
    await pick("color #34C759");
    const stored = await page.evaluate(() => window.localStorage.getItem("morvane.annotate.recentColors"));
    expect(JSON.parse(stored!)).toEqual(["#34C759", "#007AFF"]);
    // Letters typed while the colour input has the focus leave the tool alone.
    await page.click('[title="Color"]');
    await page.focus('[aria-label="Custom color"]');
    await page.keyboard.press("r");
    expect(await page.getAttribute('[aria-label="Select"]', "data-active")).toBe("true");
    await page.keyboard.press("Escape");
    await chooseTool(page, "Line");
    await drag(page, [100, 100], [300, 100]);
    const img = await done(page);
    expect(near(img.pixel(200, 100), hexToRgba("#34C759"), 3)).toBe(true);
    expect(JSON.parse((await page.evaluate(() => window.localStorage.getItem("morvane.annotate.prefs")))!)).toEqual({
      color: "#34C759",
      strokeWidth: 4,
      filled: false,
    });
  });

  it("zooms about the pointer with Ctrl and the wheel, never past 800 %", async () => {
    const page = await fresh();
    const at = await screenOf(page);
    await page.mouse.move(...at(200, 150));
    await page.keyboard.down("Control");
    for (let i = 0; i < 30; i++) await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await page.waitForFunction(() => document.querySelector('[data-testid="zoom-percent"]')?.textContent === "800%");
    // At 8 screen pixels per image pixel the point under the pointer is still image point (200, 150):
    // a one-pixel rectangle drawn there lands on it.
    await chooseTool(page, "Rectangle");
    const [sx, sy] = at(200, 150);
    await page.mouse.move(sx, sy);
    await page.mouse.down();
    await page.mouse.move(sx + 80, sy + 80, { steps: 4 });
    await page.mouse.up();
    await page.click('[data-testid="zoom-percent"]');
    expect(await page.textContent('[data-testid="zoom-percent"]')).toBe("100%");
    const img = await done(page);
    expect(near(img.pixel(200, 155), RED, 3)).toBe(true);
    expect(sameAsFixture(img, 190, 140)).toBe(true);
  });
});
