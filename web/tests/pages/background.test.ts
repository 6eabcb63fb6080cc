// The background composer in Chromium with the fake bridge: the exported pictures decoded (the capture's
// own pixels, unblurred at their whole-pixel offset, on the backdrop; JPEG when chosen; the shadow at 2×),
// copy and save with the dialog, failures that write nothing, stored options, keys, and a dropped picture.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { decodePng, encodePng, hexToRgba, near, usePages, type Rgba } from "./harness";

const PATH = "/home/u/Pictures/Morvane/Screenshot 2026-03-14 at 09.26.53.png";
const ADDRESS = "background.html?path=" + encodeURIComponent(PATH);
const KEY = "morvane.background.settings";
const VIEWPORT = { width: 1000, height: 700 };
const SAVE_DIALOG = "plugin:dialog|save";

// 60 x 40 pixels in which neighbours differ a lot: any resampling or blur changes them.
const W = 60;
const H = 40;
function fixturePixel(x: number, y: number): Rgba {
  return { r: (x * 37 + y * 11) & 255, g: (x * x + y * 53) & 255, b: ((x ^ y) * 29) & 255, a: 255 };
}
function fixture(): string {
  const rgba = new Uint8Array(W * H * 4);
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
    const p = fixturePixel(x, y);
    rgba.set([p.r, p.g, p.b, p.a], (y * W + x) * 4);
  }
  return "data:image/png;base64," + encodePng(W, H, rgba).toString("base64");
}

// Padding 13 under 16:9: the picture is 117 x 66 (86 x 66 widened), so centring lands on x = 28.5.
const FRAMING = { kind: "solid", solid: "#123456", padding: 13, radius: 0, shadow: 100, aspect: 16 / 9 };
const PICTURE = { width: 117, height: 66 };
const OFFSET = { x: 29, y: 13 };

type Call = { name: string; args: Record<string, unknown> };
const calls = (page: Page, name: string): Promise<Call["args"][]> =>
  page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: Call) => c.args), name);
const waitCalls = (page: Page, name: string, count: number) =>
  page.waitForFunction(([n, c]) => (window as any).__fakeBridge.callsOf(n).length >= c, [name, count] as const, { timeout: 10_000 });
const toast = (page: Page, text: string) => page.waitForSelector(`[role="status"]:text-is("${text}")`, { timeout: 5000 });
const captions = (page: Page) => page.$$eval("aside h2", (hs) => hs.map((h) => h.textContent));
const stored = (page: Page) => page.evaluate((k) => JSON.parse(window.localStorage.getItem(k) ?? "null"), KEY);

async function ready(page: Page) {
  await page.waitForSelector('[data-testid="background-preview"]', { timeout: 10_000 });
}

function pngOf(dataB64: unknown) {
  return decodePng(Buffer.from(String(dataB64), "base64"));
}

/** Width and height from a JPEG's frame header. */
function jpegSize(bytes: Buffer): { width: number; height: number } {
  let i = 2;
  while (i < bytes.length) {
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  throw new Error("jpegSize: no frame header");
}

describe("background composer page", () => {
  const pages = usePages();

  const open = (options: { storage?: Record<string, string>; commands?: Record<string, unknown>; address?: string } = {}) =>
    pages.open(options.address ?? ADDRESS, {
      viewport: VIEWPORT,
      storage: options.storage,
      bridge: {
        label: "background",
        commands: {
          read_image_data_url: { reply: fixture() },
          [SAVE_DIALOG]: { reply: "/home/u/Pictures/Framed.png" },
          save_binary_file: { reply: null },
          copy_image_b64: { reply: null },
          ...options.commands,
        },
      },
    });

  it("saves the capture's pixels unchanged at a whole-pixel offset on the backdrop, as PNG", async () => {
    const opened = await open({ storage: { [KEY]: JSON.stringify(FRAMING) } });
    const { page } = opened;
    await ready(page);
    expect(await calls(page, "read_image_data_url")).toEqual([{ path: PATH }]);
    expect(await page.textContent('button:has-text("Save")')).toBe("Save PNG…");
    await page.click('button:has-text("Save PNG…")');
    await waitCalls(page, "save_binary_file", 1);
    await toast(page, "PNG saved");

    expect(await calls(page, SAVE_DIALOG)).toEqual([{ defaultPath: "Framed.png", filters: [{ name: "PNG", extensions: ["png"] }] }]);
    const [saved] = await calls(page, "save_binary_file");
    expect(saved.dest).toBe("/home/u/Pictures/Framed.png");
    const png = pngOf(saved.dataB64);
    expect([png.width, png.height]).toEqual([PICTURE.width, PICTURE.height]);
    const wrong: string[] = [];
    for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
      const seen = png.pixel(OFFSET.x + x, OFFSET.y + y);
      const want = fixturePixel(x, y);
      if (seen.r !== want.r || seen.g !== want.g || seen.b !== want.b || seen.a !== 255) wrong.push(`(${x},${y}) ${JSON.stringify(seen)}`);
    }
    expect(wrong.slice(0, 5), `${wrong.length} capture pixels differ`).toEqual([]);
    const backdrop = hexToRgba("#123456");
    for (const [x, y] of [[0, 0], [PICTURE.width - 1, 0], [0, PICTURE.height - 1], [PICTURE.width - 1, PICTURE.height - 1]]) {
      expect(near(png.pixel(x, y), backdrop), `corner ${x},${y}: ${JSON.stringify(png.pixel(x, y))}`).toBe(true);
    }
    // The shadow falls below the image.
    const below = png.pixel(OFFSET.x + W / 2, OFFSET.y + H + 4);
    expect(below.b, JSON.stringify(below)).toBeLessThan(backdrop.b - 10);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("saves JPEG when chosen, at 2× with the shadow scaled along, and copies PNG at 1× whatever the export says", async () => {
    const opened = await open({ storage: { [KEY]: JSON.stringify(FRAMING) } });
    const { page } = opened;
    await ready(page);
    await page.click('button:has-text("Copy")');
    await waitCalls(page, "copy_image_b64", 1);
    await toast(page, "Copied to clipboard");
    const at1 = pngOf((await calls(page, "copy_image_b64"))[0].dataB64);

    await page.click('[aria-label="Format"] >> text=JPEG');
    await page.click('[aria-label="Scale"] >> text=2×');
    expect(await stored(page)).toMatchObject({ format: "jpeg", scale: 2 });
    await page.evaluate((name) => (window as any).__fakeBridge.setReply(name, { reply: "/home/u/Pictures/Framed.jpg" }), SAVE_DIALOG);
    await page.click('button:has-text("Save JPEG…")');
    await waitCalls(page, "save_binary_file", 1);
    await toast(page, "JPG saved");
    expect((await calls(page, SAVE_DIALOG))[0]).toEqual({ defaultPath: "Framed.jpg", filters: [{ name: "JPEG", extensions: ["jpg", "jpeg"] }] });
    const jpeg = Buffer.from(String((await calls(page, "save_binary_file"))[0].dataB64), "base64");
    expect([...jpeg.subarray(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
    expect(jpegSize(jpeg)).toEqual({ width: PICTURE.width * 2, height: PICTURE.height * 2 });

    // The copy ignores JPEG and 2×; the shadow of a 2× PNG reaches twice as far, pixel for pixel.
    await page.click('[aria-label="Format"] >> text=PNG');
    await page.click('button:has-text("Copy")');
    await waitCalls(page, "copy_image_b64", 2);
    const again = pngOf((await calls(page, "copy_image_b64"))[1].dataB64);
    expect([again.width, again.height]).toEqual([PICTURE.width, PICTURE.height]);
    await page.evaluate((name) => (window as any).__fakeBridge.setReply(name, { reply: "/home/u/Pictures/Framed.png" }), SAVE_DIALOG);
    await page.click('button:has-text("Save PNG…")');
    await waitCalls(page, "save_binary_file", 2);
    const at2 = pngOf((await calls(page, "save_binary_file"))[1].dataB64);
    expect([at2.width, at2.height]).toEqual([PICTURE.width * 2, PICTURE.height * 2]);
    const cx = OFFSET.x + W / 2;
    for (const d of [1, 3, 5, 7, 9, 11]) {
      const one = at1.pixel(cx, OFFSET.y + H + d);
      const two = at2.pixel(cx * 2, (OFFSET.y + H + d) * 2);
      expect(Math.abs(one.b - two.b), `shadow ${d} px below: 1× ${JSON.stringify(one)}, 2× ${JSON.stringify(two)}`).toBeLessThanOrEqual(2);
    }
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("reports a canvas the browser could not encode, or a refused write, as a failure and writes nothing", async () => {
    const opened = await open();
    const { page } = opened;
    await ready(page);
    // What Chromium answers for a canvas too large to allocate.
    await page.evaluate(() => {
      (window as any).__realToDataURL = HTMLCanvasElement.prototype.toDataURL;
      HTMLCanvasElement.prototype.toDataURL = () => "data:,";
    });
    await page.click('button:has-text("Save PNG…")');
    await toast(page, "Save failed");
    await page.click('button:has-text("Copy")');
    await toast(page, "Copy failed");
    expect(await calls(page, SAVE_DIALOG)).toHaveLength(1);
    expect(await calls(page, "save_binary_file")).toEqual([]);
    expect(await calls(page, "copy_image_b64")).toEqual([]);
    expect(opened.errors).toHaveLength(2);
    expect(opened.errors[0]).toMatch(/^background save failed: the picture could not be encoded as image\/png/);
    expect(opened.errors[1]).toMatch(/^background copy failed: the picture could not be encoded as image\/png/);

    await page.evaluate(() => {
      HTMLCanvasElement.prototype.toDataURL = (window as any).__realToDataURL;
      const bridge = (window as any).__fakeBridge;
      bridge.setReply("save_binary_file", { error: "write failed: No space left on device" });
      bridge.setReply("copy_image_b64", { error: "clipboard failed: no owner" });
    });
    await page.click('button:has-text("Save PNG…")');
    await waitCalls(page, "save_binary_file", 1);
    await toast(page, "Save failed");
    await page.click('button:has-text("Copy")');
    await waitCalls(page, "copy_image_b64", 1);
    await toast(page, "Copy failed");
    expect(opened.errors.slice(2)).toEqual([
      "background save failed: write failed: No space left on device",
      "background copy failed: clipboard failed: no owner",
    ]);

    // Cancelling the dialog does nothing.
    await page.evaluate((name) => (window as any).__fakeBridge.setReply(name, { reply: null }), SAVE_DIALOG);
    await page.waitForSelector('[role="status"]', { state: "detached", timeout: 5000 });
    await page.keyboard.press("Control+s");
    await waitCalls(page, SAVE_DIALOG, 3);
    await page.waitForTimeout(300);
    expect(await page.$('[role="status"]')).toBeNull();
    expect(await calls(page, "save_binary_file")).toHaveLength(1);
    await opened.close();
  });

  it("cleans a bad stored object key by key and writes each change", async () => {
    const bad = { kind: 5, solid: "#00FF00", padding: "lots", radius: 500, aspect: 2, shadow: 30, chrome: "yes", gradient: 42 };
    const opened = await open({ storage: { [KEY]: JSON.stringify(bad) } });
    const { page } = opened;
    await ready(page);
    expect(await captions(page)).toEqual([
      "Background",
      "Angle · 135°",
      "Padding · 64px",
      "Corner radius · 16px",
      "Shadow · 30%",
      "Window frame",
      "Aspect",
      "Export",
    ]);
    expect(await page.getAttribute('[aria-label="Backdrop"] >> text=Gradient', "data-active")).toBe("true");
    expect(await page.getAttribute('[aria-label="Gradient 1"]', "aria-pressed")).toBe("true");
    expect(await page.getAttribute('[aria-label="Aspect"] >> text=Auto', "data-active")).toBe("true");

    // Auto-Balance on 60 x 40: round(40 x 0.08) = 3. The shadow slider at 0 reads Off.
    await page.click('button:has-text("Auto-Balance")');
    await page.focus('[aria-label="Shadow"]');
    await page.keyboard.press("Home");
    await page.click('[aria-label="Window frame"]');
    await page.click('[aria-label="Backdrop"] >> text=None');
    expect(await captions(page)).toEqual(["Background", "Padding · 3px", "Corner radius · 16px", "Shadow · Off", "Window frame", "Aspect", "Export"]);
    expect(await page.textContent('[aria-label="Window frame"] + span')).toBe("On");
    expect(await stored(page)).toMatchObject({ kind: "transparent", padding: 3, shadow: 0, chrome: true, solid: "#00FF00", radius: 16 });
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("keeps the options over a reload; Reset brings every default back", async () => {
    const opened = await open();
    const { page } = opened;
    await ready(page);
    // Editing either colour leaves the presets: a custom gradient.
    await page.click('[aria-label="Gradient 4"]');
    expect(await stored(page)).toMatchObject({ gradient: 3, gradFrom: "#F857A6", gradTo: "#FF5858" });
    await page.$eval('[aria-label="To"]', (el: HTMLInputElement) => {
      // The prototype's setter: React ignores a value set through the element's own tracked one.
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, "#112233");
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(await stored(page)).toMatchObject({ gradient: -1, gradFrom: "#F857A6", gradTo: "#112233" });
    expect(await page.$$('[aria-label^="Gradient "][aria-pressed="true"]')).toHaveLength(0);
    await page.click('[aria-label="Backdrop"] >> text=Wallpaper');
    await page.click('[aria-label="Wallpaper 3"]');
    await page.click('[aria-label="Aspect"] >> text=4:3');
    await page.reload();
    await ready(page);
    expect(await stored(page)).toMatchObject({ kind: "wallpaper", wallpaper: 2, aspect: 4 / 3, gradient: -1, gradTo: "#112233" });
    expect(await page.getAttribute('[aria-label="Wallpaper 3"]', "aria-pressed")).toBe("true");
    expect(await page.getAttribute('[aria-label="Aspect"] >> text=4:3', "data-active")).toBe("true");

    await page.click('button:has-text("Reset")');
    expect(await stored(page)).toEqual({
      kind: "gradient",
      solid: "#007AFF",
      gradient: 0,
      gradFrom: "#FF512F",
      gradTo: "#DD2476",
      gradAngle: 135,
      wallpaper: 0,
      padding: 64,
      radius: 16,
      aspect: null,
      shadow: 45,
      chrome: false,
      format: "png",
      scale: 1,
    });
    // The default gradient runs from the top-left corner to the bottom-right one.
    await page.keyboard.press("Control+c");
    await waitCalls(page, "copy_image_b64", 1);
    const png = pngOf((await calls(page, "copy_image_b64"))[0].dataB64);
    expect([png.width, png.height]).toEqual([W + 128, H + 128]);
    expect(near(png.pixel(0, 0), hexToRgba("#FF512F"), 4), JSON.stringify(png.pixel(0, 0))).toBe(true);
    expect(near(png.pixel(W + 127, H + 127), hexToRgba("#DD2476"), 4), JSON.stringify(png.pixel(W + 127, H + 127))).toBe(true);
    expect(opened.errors).toEqual([]);
    await opened.close();
  });

  it("takes a dropped image as the backdrop, refuses other files, and shows a transparent corner as None", async () => {
    const opened = await open();
    const { page } = opened;
    await ready(page);
    await page.click('[aria-label="Backdrop"] >> text=None');
    await page.keyboard.press("Control+c");
    await waitCalls(page, "copy_image_b64", 1);
    expect(pngOf((await calls(page, "copy_image_b64"))[0].dataB64).pixel(0, 0).a).toBe(0);

    const drop = async (kind: "image" | "text") => {
      const overPrevented = await page.evaluate(async (k) => {
        let file: File;
        if (k === "image") {
          const canvas = document.createElement("canvas");
          canvas.width = 8;
          canvas.height = 8;
          const ctx = canvas.getContext("2d")!;
          ctx.fillStyle = "#FF00FF";
          ctx.fillRect(0, 0, 8, 8);
          const blob = await new Promise<Blob>((ok) => canvas.toBlob((b) => ok(b!), "image/png"));
          file = new File([blob], "magenta.png", { type: "image/png" });
        } else {
          file = new File(["hello"], "notes.txt", { type: "text/plain" });
        }
        const data = new DataTransfer();
        data.items.add(file);
        (window as any).__dropData = data;
        const target = document.querySelector('[data-testid="background-area"]')!;
        target.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: data }));
        const over = new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data });
        target.dispatchEvent(over);
        return over.defaultPrevented;
      }, kind);
      await page.waitForSelector("text=Drop an image to use as background", { timeout: 5000 });
      await page.evaluate(() => {
        const target = document.querySelector('[data-testid="background-area"]')!;
        target.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: (window as any).__dropData }));
      });
      await page.waitForSelector("text=Drop an image to use as background", { state: "detached", timeout: 5000 });
      return overPrevented;
    };

    expect(await drop("text")).toBe(true);
    await toast(page, "Not an image file");
    expect(await drop("image")).toBe(true);
    await page.waitForFunction(() => document.querySelector('[aria-label="Backdrop"] [data-active="true"]')?.textContent === "Image");
    expect(await page.textContent('button:has-text("image…")')).toBe("Change image…");
    await page.click('button:has-text("Copy")');
    await waitCalls(page, "copy_image_b64", 2);
    const png = pngOf((await calls(page, "copy_image_b64"))[1].dataB64);
    expect(near(png.pixel(0, 0), hexToRgba("#FF00FF")), JSON.stringify(png.pixel(0, 0))).toBe(true);
    const corner = png.pixel(png.width - 1, png.height - 1);
    expect(near(corner, hexToRgba("#FF00FF")), JSON.stringify(corner)).toBe(true);
    // The picture is not stored: after a reload the kind stays, with the hint to choose one.
    await page.reload();
    await ready(page);
    expect(await page.textContent("body")).toContain("Choose an image in the panel →");
    expect(await page.textContent('button:has-text("image…")')).toBe("Choose image…");
    expect(opened.errors).toEqual([]);

    await page.keyboard.press("Escape");
    await waitCalls(page, "plugin:window|close", 1);
    await opened.close();
  });

  it.each([
    ["background.html", {}, "No capture path provided."],
    [ADDRESS, { read_image_data_url: { error: "path outside the Morvane captures folder" } }, "path outside the Morvane captures folder"],
    [ADDRESS, { read_image_data_url: { reply: "data:image/png;base64,bm90IGFuIGltYWdl" } }, "Could not decode image."],
  ])("%s with %j shows only %j", async (address, commands, message) => {
    const opened = await open({ address, commands });
    const { page } = opened;
    await page.waitForSelector('[role="alert"]');
    expect(await page.textContent("#root")).toBe(message);
    const colour = await page.$eval('[role="alert"]', (el) => getComputedStyle(el).color);
    expect(colour).toBe("rgb(255, 59, 48)");
    await opened.close();
  });
});
