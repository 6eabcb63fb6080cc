// The capture overlay in Chromium: the fake bridge serves a session and a bitmap whose every pixel names
// its own device coordinates, so a colour seen on screen tells where it came from.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { decodePng, usePages, type FakeBridgeConfig, type OpenedPage, type OpenOptions } from "./harness";

interface Fixture {
  scale: number;
  viewport: { width: number; height: number };
  mode?: string;
  windows?: Array<{ id: number; title: string; x: number; y: number; width: number; height: number }>;
  storage?: Record<string, string>;
}

const MONITOR_ID = 7;
const COMMANDS = [
  "complete_area_capture",
  "complete_ocr_capture",
  "complete_scroll_capture",
  "complete_gif_capture",
  "complete_video_capture",
  "cancel_capture",
  "pick_color",
  "start_audio_monitor",
  "stop_audio_monitor",
];

/** Pixel (x, y) of the fixture: (x mod 256, y mod 256, high bits of x and y, 255). */
function fixturePixel(x: number, y: number) {
  return { r: x & 255, g: y & 255, b: ((x >> 8) << 4) | (y >> 8) };
}

function defineFixtureBitmap() {
  (window as any).fixtureBitmap = (args: { monitorId: number }) => {
    const session = (window as any).__fakeBridge.commands.get_capture_session.reply;
    const monitor = session.monitors.find((m: any) => m.id === args.monitorId);
    if (!monitor) return { error: "monitor not found" };
    const bytes = new Uint8Array(monitor.width * monitor.height * 4);
    for (let y = 0; y < monitor.height; y++) {
      for (let x = 0; x < monitor.width; x++) {
        const i = (y * monitor.width + x) * 4;
        bytes[i] = x & 255;
        bytes[i + 1] = y & 255;
        bytes[i + 2] = ((x >> 8) << 4) | (y >> 8);
        bytes[i + 3] = 255;
      }
    }
    return { bytes };
  };
}

function sessionOf(f: Fixture, monitorIds = [MONITOR_ID]) {
  const device = { width: Math.round(f.viewport.width * f.scale), height: Math.round(f.viewport.height * f.scale) };
  return {
    monitors: monitorIds.map((id, i) => ({
      id,
      x: i * device.width,
      y: 0,
      ...device,
      scaleFactor: f.scale,
      isPrimary: i === 0,
    })),
    windows: f.windows ?? [],
    mode: f.mode ?? "area",
  };
}

function options(f: Fixture, extra: FakeBridgeConfig = {}, monitorIds?: number[]): OpenOptions {
  return {
    viewport: f.viewport,
    deviceScaleFactor: f.scale,
    storage: f.storage,
    bridge: {
      label: `capture-${MONITOR_ID}`,
      commands: {
        get_capture_session: { reply: sessionOf(f, monitorIds) },
        get_capture_bitmap: { page: "fixtureBitmap" },
        list_audio_devices: { reply: [] },
        ...Object.fromEntries(COMMANDS.map((name) => [name, { reply: null }])),
      },
      ...extra,
    },
    prepare: (_page, context) => context.addInitScript(defineFixtureBitmap),
  };
}

const calls = (page: Page, name: string) =>
  page.evaluate((n) => (window as any).__fakeBridge.callsOf(n).map((c: any) => c.args), name);
const callNames = (page: Page) => page.evaluate(() => (window as any).__fakeBridge.calls.map((c: any) => c.name) as string[]);
const waitLoaded = (page: Page) => page.waitForSelector('[data-testid="overlay"][data-loaded="true"]');
const clearCalls = (page: Page) => page.evaluate(() => ((window as any).__fakeBridge.calls.length = 0));

/** A new session in the same page: the native side's reset event with the session to reload. */
async function newSession(page: Page, f: Fixture) {
  await page.evaluate((session) => {
    const bridge = (window as any).__fakeBridge;
    bridge.setReply("get_capture_session", { reply: session });
    bridge.calls.length = 0;
    bridge.emit("capture-reset", null);
  }, sessionOf(f));
  await page.waitForFunction((mode) => {
    const overlay = document.querySelector('[data-testid="overlay"]') as HTMLElement | null;
    return overlay?.dataset.loaded === "true" && overlay.dataset.mode === mode;
  }, f.mode ?? "area");
}

async function drag(page: Page, from: [number, number], to: [number, number]) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps: 4 });
}

describe("the capture overlay in Chromium", () => {
  const pages = usePages();
  let opened: OpenedPage | undefined;
  const open = async (f: Fixture, query = `?monitor=${MONITOR_ID}`, extra = {}) => {
    opened = await pages.open(`capture.html${query}`, options(f, extra));
    return opened.page;
  };

  const closeOpened = async () => {
    await opened?.close();
    opened = undefined;
  };

  it.each([
    { scale: 1, rect: { x: 10, y: 10, width: 100, height: 50 }, label: "100 × 50" },
    { scale: 1.5, rect: { x: 15, y: 15, width: 150, height: 75 }, label: "150 × 75" },
  ])("at scale $scale a drag from (10, 10) to (110, 60) sends $rect", async ({ scale, rect, label }) => {
    const page = await open({ scale, viewport: { width: 800, height: 500 } });
    await waitLoaded(page);
    expect(await page.evaluate(() => {
      const canvas = document.querySelector("canvas") as HTMLCanvasElement;
      return [canvas.width, canvas.height];
    })).toEqual([800 * scale, 500 * scale]);
    await page.waitForSelector('[data-testid="toolbar"]');

    await drag(page, [10, 10], [110, 60]);
    expect(await page.textContent('[data-testid="size-label"]')).toBe(label);
    // Inside the selection nothing is dimmed: the screen shows the frozen pixels one to one.
    const shot = decodePng(await page.screenshot());
    expect(shot.width).toBe(800 * scale);
    // Clear of the corner squares and the size label.
    for (const [x, y] of [
      [Math.round(rect.x + rect.width * 0.75), Math.round(rect.y + rect.height * 0.75)],
      [Math.round(rect.x + rect.width * 0.9), Math.round(rect.y + rect.height * 0.5)],
    ]) {
      const { r, g, b } = shot.pixel(x, y);
      expect({ r, g, b }, `screen pixel (${x}, ${y})`).toEqual(fixturePixel(x, y));
    }
    expect(await page.isVisible('[data-testid="toolbar"]')).toBe(false);

    await page.mouse.up();
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_area_capture").length > 0);
    expect(await calls(page, "complete_area_capture")).toEqual([{ monitorId: MONITOR_ID, rect }]);
    // The page is reset: no toolbar, no frozen image, until the next session.
    expect(await page.getAttribute('[data-testid="overlay"]', "data-loaded")).toBe("false");
    expect(opened!.errors).toEqual([]);
    await closeOpened();
  });

  it("the page tells its window once per session, only after its canvas shows the frozen screen", async () => {
    const f = { scale: 1, viewport: { width: 400, height: 300 } };
    const page = await open(f, `?monitor=${MONITOR_ID}`, {});
    // What the page showed each time it told the window (the web process extension's function).
    await page.evaluate(() => {
      (window as any).reports = [];
      (window as any).__morvaneFrozenScreenDrawn = () => {
        const overlay = document.querySelector('[data-testid="overlay"]') as HTMLElement;
        const canvas = document.querySelector("canvas") as HTMLCanvasElement;
        const pixel = canvas.width > 0 ? Array.from(canvas.getContext("2d")!.getImageData(300, 200, 1, 1).data) : [];
        (window as any).reports.push({ loaded: overlay.dataset.loaded, pixel });
      };
    });
    const reports = () => page.evaluate(() => (window as any).reports as Array<{ loaded: string; pixel: number[] }>);
    const drawn = { loaded: "true", pixel: [300 & 255, 200, 16, 255] };
    // The first session may have loaded before the function was defined: a new one is told for sure.
    await waitLoaded(page);
    const before = (await reports()).length;
    for (const round of [1, 2]) {
      await newSession(page, f);
      await page.waitForFunction((n) => (window as any).reports.length >= n, before + round);
      expect((await reports()).slice(before), `session ${round}`).toEqual(Array(round).fill(drawn));
    }
    expect(opened!.errors).toEqual([]);
    await closeOpened();
  });

  it("over a window that paints the frozen screen, the page draws no copy of it: only its dimming and the selection's shade, and tells the window once per session", async () => {
    const f = { scale: 1.5, viewport: { width: 400, height: 300 } };
    const page = await open(f, `?monitor=${MONITOR_ID}`, { backdrop: true });
    await page.evaluate(() => {
      (window as any).reports = 0;
      (window as any).__morvaneFrozenScreenDrawn = () => (window as any).reports++;
    });
    await newSession(page, f);
    await page.waitForSelector('[data-testid="toolbar"]');
    expect(await page.$('[data-testid="frozen"]')).toBeNull();
    await page.waitForFunction(() => (window as any).reports === 1);
    // What the page lays over the window's picture: black at 25 % alpha, then 45 % outside a selection
    // and nothing inside it.
    const laid = async (x: number, y: number) => {
      const { r, g, b, a } = decodePng(await page.screenshot({ omitBackground: true })).pixel(x * 1.5, y * 1.5);
      return { black: r + g + b === 0, alpha: Math.round(a / 2.55) };
    };
    expect(await laid(50, 50)).toEqual({ black: true, alpha: 25 });
    await drag(page, [100, 100], [250, 200]);
    expect((await laid(200, 150)).alpha).toBe(0);
    expect(await laid(50, 50)).toEqual({ black: true, alpha: 45 });
    // The pixels come all the same, for the magnifier and the colour.
    await page.mouse.up();
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_area_capture").length > 0);
    expect(await calls(page, "complete_area_capture")).toEqual([{ monitorId: MONITOR_ID, rect: { x: 150, y: 150, width: 225, height: 150 } }]);
    // Reset and waiting for its next session, it still lays the dimming: the window may show this frame
    // over the next session's picture as it is.
    expect(await page.getAttribute('[data-testid="overlay"]', "data-loaded")).toBe("false");
    expect(await laid(50, 50)).toEqual({ black: true, alpha: 25 });
    expect((await laid(200, 150)).alpha).toBe(25);
    await newSession(page, f);
    await page.waitForFunction(() => (window as any).reports === 2);
    await page.mouse.move(20, 20);
    await page.waitForSelector('[data-testid="magnifier"]');
    const hex = fixturePixel(30, 30);
    expect(await page.textContent('[data-testid="magnifier-hex"]')).toBe(
      "#" + [hex.r, hex.g, hex.b].map((c) => c.toString(16).padStart(2, "0")).join("").toUpperCase(),
    );
    expect(opened!.errors).toEqual([]);
    await closeOpened();
  });

  it("a click under 4 CSS px cancels in area, ocr and scroll modes and picks the window in gif and video modes", async () => {
    const windows = [{ id: 31, title: "Notes", x: 300, y: 150, width: 450, height: 300 }];
    const base = { scale: 1.5, viewport: { width: 800, height: 500 }, windows };
    const page = await open(base);
    await waitLoaded(page);
    for (const mode of ["area", "ocr", "scroll", "gif", "video"]) {
      await newSession(page, { ...base, mode });
      // 3 × 50 CSS pixels over the window.
      await drag(page, [250, 150], [253, 200]);
      await page.mouse.up();
      if (mode === "gif" || mode === "video") {
        await page.waitForSelector(`[data-testid="${mode}-panel"]`);
        const box = await page.evaluate(() => {
          const s = (document.querySelector('[data-testid="selection"]') as HTMLElement).style;
          return [s.left, s.top, s.width, s.height];
        });
        // The window (device 300,150 450×300) is 200,100 300×200 in CSS pixels.
        expect(box, mode).toEqual(["200px", "100px", "300px", "200px"]);
        expect(await page.textContent('[data-testid="size-label"]')).toBe("450 × 300");
        if (mode === "video") expect(await page.isVisible('[data-testid="video-panel"] >> text="Window"')).toBe(true);
        expect(await callNames(page), mode).not.toContain("cancel_capture");
        // Beside every window a click cancels.
        await newSession(page, { ...base, mode });
        await drag(page, [50, 50], [51, 51]);
        await page.mouse.up();
      }
      await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("cancel_capture").length === 1);
      expect((await callNames(page)).filter((n) => n.startsWith("complete_")), mode).toEqual([]);
    }
    expect(opened!.errors).toEqual([]);
    await closeOpened();
  });

  it("a fixed size larger than the viewport previews the whole viewport and a click confirms all of it", async () => {
    const page = await open({
      scale: 1.5,
      viewport: { width: 1280, height: 720 },
      storage: { "morvane.captureConstraint": JSON.stringify({ kind: "fixed", w: 1920, h: 1080 }) },
    });
    await waitLoaded(page);
    await page.mouse.move(900, 100);
    await page.waitForSelector('[data-testid="selection"]');
    expect(await page.textContent('[data-testid="size-label"]')).toBe("1920 × 1080");
    expect(await page.textContent('[data-testid="size-lock"]')).toBe("1920×1080");
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_area_capture").length > 0);
    expect(await calls(page, "complete_area_capture")).toEqual([
      { monitorId: MONITOR_ID, rect: { x: 0, y: 0, width: 1920, height: 1080 } },
    ]);
    await closeOpened();
  });

  it("in window mode the smaller of two overlapping windows wins, even behind the larger", async () => {
    const windows = [
      { id: 1, title: "Browser", x: 0, y: 0, width: 1200, height: 900 },
      { id: 2, title: "Calculator — a title long enough to be cut with an ellipsis", x: 300, y: 300, width: 150, height: 120 },
    ];
    const page = await open({ scale: 1.5, viewport: { width: 800, height: 600 }, windows, mode: "window" });
    await waitLoaded(page);
    await page.mouse.move(250, 250);
    await page.waitForSelector('[data-testid="window-highlight"]');
    expect(await page.textContent('[data-testid="window-title"]')).toContain("Calculator");
    const title = await page.evaluate(() => {
      const el = document.querySelector('[data-testid="window-title"]') as HTMLElement;
      return { cut: el.scrollWidth > el.clientWidth, ellipsis: getComputedStyle(el).textOverflow };
    });
    expect(title).toEqual({ cut: true, ellipsis: "ellipsis" });
    expect(await page.isVisible('[data-testid="magnifier"]')).toBe(false);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_area_capture").length > 0);
    expect(await calls(page, "complete_area_capture")).toEqual([
      { monitorId: MONITOR_ID, rect: { x: 300, y: 300, width: 150, height: 120 } },
    ]);
    await closeOpened();
  });

  it("Enter in a panel's number field resizes without recording; Enter outside it records", async () => {
    const page = await open({ scale: 1.5, viewport: { width: 900, height: 600 }, mode: "gif" });
    await waitLoaded(page);
    await drag(page, [100, 100], [300, 200]);
    await page.mouse.up();
    await page.waitForSelector('[data-testid="gif-panel"]');
    expect(await page.inputValue('[data-testid="size-width"]')).toBe("300");

    await page.fill('[data-testid="size-width"]', "450");
    await page.press('[data-testid="size-width"]', "Enter");
    await page.press('[data-testid="size-width"]', "Escape");
    expect(await page.textContent('[data-testid="size-label"]')).toBe("450 × 150");
    expect(await callNames(page)).not.toContain("complete_gif_capture");
    expect(await callNames(page)).not.toContain("cancel_capture");

    await page.click('[data-testid="gif-panel"] >> text="15"');
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_gif_capture").length > 0);
    expect(await calls(page, "complete_gif_capture")).toEqual([
      { monitorId: MONITOR_ID, rect: { x: 150, y: 150, width: 450, height: 150 }, fps: 15, cursor: true, delayMs: 0, scalePct: 100 },
    ]);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("morvane.gifRecordOptions")))!)).toEqual({
      fps: 15,
      cursor: true,
      delayMs: 0,
      scalePct: 100,
    });
    await closeOpened();
  });

  it("the video panel records the region with its options, after stopping the level monitor", async () => {
    const page = await open({ scale: 1, viewport: { width: 900, height: 600 }, mode: "video" });
    await waitLoaded(page);
    await drag(page, [100, 100], [500, 300]);
    await page.mouse.up();
    await page.waitForSelector('[data-testid="video-panel"]');
    await page.click('[data-testid="video-options"]');
    await page.click('[data-testid="video-sheet"] >> text="MP4"');
    await page.fill('[data-testid="bitrate"]', "2500");
    await page.click('text="Record"');
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_video_capture").length > 0);
    const order = (await callNames(page)).filter((n) => n.endsWith("audio_monitor") || n === "complete_video_capture");
    expect(order).toEqual(["start_audio_monitor", "stop_audio_monitor", "complete_video_capture"]);
    expect(await calls(page, "complete_video_capture")).toEqual([
      {
        monitorId: MONITOR_ID,
        rect: { x: 100, y: 100, width: 400, height: 200 },
        opts: {
          fps: 30,
          captureCursor: true,
          delayMs: 0,
          scalePct: 100,
          container: "mp4",
          codec: "auto",
          bitrateKbps: 2500,
          crf: 23,
          micEnabled: false,
          systemEnabled: true,
          micDevice: null,
          captureMode: "region",
          windowId: null,
        },
      },
    ]);
    await closeOpened();
  });

  it("Escape cancels in the middle of a drag", async () => {
    const page = await open({ scale: 1, viewport: { width: 800, height: 500 } });
    await waitLoaded(page);
    await drag(page, [10, 10], [200, 200]);
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("cancel_capture").length > 0);
    expect((await callNames(page)).filter((n) => n.startsWith("complete_"))).toEqual([]);
    await closeOpened();
  });

  it("C picks the frozen colour under the pointer; the magnifier enlarges it without smoothing", async () => {
    const page = await open({ scale: 1.5, viewport: { width: 800, height: 500 } });
    await waitLoaded(page);
    await page.mouse.move(301, 67);
    await page.waitForSelector('[data-testid="magnifier"]');
    // CSS (301, 67) at 150 % is device (452, 101) (451.5 and 100.5 round up).
    const expected = fixturePixel(452, 101);
    const hex = [expected.r, expected.g, expected.b].map((c) => c.toString(16).padStart(2, "0")).join("");
    await page.waitForFunction((h) => document.querySelector('[data-testid="magnifier-hex"]')?.textContent === h, "#" + hex.toUpperCase());
    const lens = await page.evaluate(() => {
      const canvas = document.querySelector('[data-testid="magnifier"] canvas') as HTMLCanvasElement;
      const data = canvas.getContext("2d")!.getImageData(0, 0, 120, 120).data;
      const at = (x: number, y: number) => [data[(y * 120 + x) * 4], data[(y * 120 + x) * 4 + 1], data[(y * 120 + x) * 4 + 2]];
      return { centre: at(58, 58), blockStart: at(65, 65), blockEnd: at(70, 70), next: at(73, 73) };
    });
    expect(lens.centre).toEqual([expected.r, expected.g, expected.b]);
    // One device pixel is a flat 8 × 8 block: (452+1, 101+1) fills 64..71, its neighbour starts at 72.
    expect(lens.blockStart).toEqual(Object.values(fixturePixel(453, 102)));
    expect(lens.blockEnd).toEqual(lens.blockStart);
    expect(lens.next).toEqual(Object.values(fixturePixel(454, 103)));

    await page.keyboard.press("c");
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("pick_color").length > 0);
    expect(await calls(page, "pick_color")).toEqual([{ hex }]);
    await closeOpened();
  });

  it("the size lock stores its choice and locks the drag to the ratio", async () => {
    const page = await open({ scale: 1, viewport: { width: 900, height: 600 } });
    await waitLoaded(page);
    await page.click('[data-testid="size-lock"]');
    await page.click('[data-testid="size-lock-menu"] >> text="16:9"');
    expect(await page.isVisible('[data-testid="size-lock-menu"]')).toBe(false);
    expect(await page.textContent('[data-testid="size-lock"]')).toBe("16:9");
    expect(await page.evaluate(() => localStorage.getItem("morvane.captureConstraint"))).toBe('{"kind":"ratio","rw":16,"rh":9}');
    await drag(page, [100, 100], [420, 120]);
    await page.mouse.up();
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("complete_area_capture").length > 0);
    expect(await calls(page, "complete_area_capture")).toEqual([{ monitorId: MONITOR_ID, rect: { x: 100, y: 100, width: 320, height: 180 } }]);
    await closeOpened();
  });

  it("a mode button switches the overlay of another monitor too, dropping its selection", async () => {
    const f = { scale: 1, viewport: { width: 900, height: 600 }, mode: "gif" };
    opened = await pages.open(`capture.html?monitor=${MONITOR_ID}`, options(f, { broadcast: true }, [MONITOR_ID, 8]));
    const first = opened.page;
    const second = await opened.context.newPage();
    await second.goto(`${pages.url}/capture.html?monitor=8`);
    await Promise.all([waitLoaded(first), waitLoaded(second)]);
    // The second overlay is editing a GIF region.
    await drag(second, [100, 100], [300, 300]);
    await second.mouse.up();
    await second.waitForSelector('[data-testid="gif-panel"]');

    await first.click('[data-testid="toolbar"] >> text="Window"');
    for (const page of [first, second]) {
      await page.waitForSelector('[data-testid="overlay"][data-mode="window"]');
    }
    expect(await second.isVisible('[data-testid="gif-panel"]')).toBe(false);
    expect(await second.isVisible('[data-testid="selection"]')).toBe(false);
    expect(await calls(first, "plugin:event|emit")).toEqual([{ event: "capture-set-mode", payload: "window" }]);
    await closeOpened();
  });

  it("the flash page fades out and closes its own window", async () => {
    const page = await open({ scale: 1, viewport: { width: 400, height: 300 } }, "?flash");
    await page.waitForSelector('[data-testid="flash"]', { state: "attached" });
    const animation = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('[data-testid="flash"]')!);
      return [style.animationName, style.animationDuration, style.animationTimingFunction, style.animationFillMode];
    });
    expect(animation).toEqual(["ss-flash", "0.2s", "ease-out", "forwards"]);
    await page.waitForFunction(() => (window as any).__fakeBridge.callsOf("plugin:window|close").length > 0);
    expect(await callNames(page)).toEqual(["plugin:window|close"]);
    await closeOpened();
  });
});
