// Page tests: the built pages served on 127.0.0.1 by a small static server, shown in Debian's Chromium
// (through playwright-core) with tests/fake-bridge.js installed before any page script.
//
// A test file starts both with one line at the top of its describe block:
//
//   const pages = usePages();
//   it("...", async () => {
//     const { page, close } = await pages.open("settings.html", { bridge: { label: "settings" } });
//   });
import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { extname, join, normalize, resolve } from "node:path";
import { crc32, deflateSync, inflateSync } from "node:zlib";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, inject } from "vitest";

export const CHROMIUM = process.env.MORVANE_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

const fakeBridgeSource = readFileSync(resolve(__dirname, "../fake-bridge.js"), "utf8");

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

export async function serveDir(dir: string): Promise<StaticServer> {
  const root = resolve(dir);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      res.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("static server: no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

/** `env` replaces the browser's environment (the test's own by default). */
export function launchChromium(env?: Record<string, string | undefined>): Promise<Browser> {
  // launch() gives every run a fresh, empty profile (user data directory).
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, env });
}

export interface FakeBridgeConfig {
  label?: string;
  stores?: Record<string, Record<string, unknown>>;
  commands?: Record<string, unknown>;
  window?: Record<string, unknown>;
  cursor?: { x: number; y: number };
  version?: string;
  /** Emitted events also reach the other pages of the context. */
  broadcast?: boolean;
}

export interface OpenOptions {
  bridge?: FakeBridgeConfig;
  /** Front-end storage before the page starts, e.g. {"morvane.theme": "dark"}. */
  storage?: Record<string, string>;
  colorScheme?: "light" | "dark";
  viewport?: { width: number; height: number };
  /** The page's time zone and locale, e.g. "Europe/Berlin" and "en-GB". */
  timezoneId?: string;
  locale?: string;
  /** Device pixels per CSS pixel, as a monitor's scale factor gives them. */
  deviceScaleFactor?: number;
  /** Runs before the page loads, e.g. to route requests. */
  prepare?: (page: Page, context: BrowserContext) => Promise<void>;
}

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
  /** Page errors and console errors since the last navigation. */
  errors: string[];
  /** Navigates to another page of the build; storage and the fake bridge start afresh as configured. */
  goto(file: string): Promise<void>;
  close(): Promise<void>;
}

/**
 * Opens a page of the build in a fresh context (its own storage) with the fake bridge in place. A new
 * context costs a renderer start, so tests that share a configuration navigate one context with goto().
 */
export async function openPage(browser: Browser, baseUrl: string, file: string, options: OpenOptions = {}): Promise<OpenedPage> {
  const context = await browser.newContext({
    colorScheme: options.colorScheme ?? "light",
    viewport: options.viewport ?? { width: 640, height: 400 },
    timezoneId: options.timezoneId,
    locale: options.locale,
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
  });
  const storage = options.storage ?? {};
  await context.addInitScript((entries: Record<string, string>) => {
    for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
  }, storage);
  await context.addInitScript({
    content: `${fakeBridgeSource}\nwindow.installFakeBridge(${JSON.stringify(options.bridge ?? {})});`,
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  // The web views request no favicon; Chromium does, and its 404 would read as a page error.
  await page.route("**/favicon.ico", (route) => route.fulfill({ status: 204 }));
  await options.prepare?.(page, context);
  const goto = async (target: string) => {
    errors.length = 0;
    await page.goto(`${baseUrl}/${target}`);
  };
  await goto(file);
  return { page, context, errors, goto, close: () => context.close() };
}

export interface Pages {
  /** The suite's browser (valid inside hooks and tests, once usePages' beforeAll has run). */
  readonly browser: Browser;
  /** The address of the static server of the built pages, e.g. "http://127.0.0.1:40123". */
  readonly url: string;
  /** openPage on the suite's browser and server. */
  open(file: string, options?: OpenOptions): Promise<OpenedPage>;
}

export interface PagesOptions {
  /** The browser's environment, asked for when it starts (the test's own by default). */
  env?: () => Record<string, string | undefined>;
}

/**
 * One Chromium and one static server of the built pages for the enclosing describe block (or file): started
 * in a beforeAll, closed in an afterAll. Hooks the caller adds after this line run once both are up.
 */
export function usePages(options: PagesOptions = {}): Pages {
  let browser: Browser | undefined;
  let server: StaticServer | undefined;
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(options.env?.()), serveDir(inject("distDir"))]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  const started = () => {
    if (!browser || !server) throw new Error("usePages: the browser starts in beforeAll; use it inside hooks and tests");
    return { browser, server };
  };
  return {
    get browser() {
      return started().browser;
    },
    get url() {
      return started().server.url;
    },
    open: (file, options) => {
      const { browser, server } = started();
      return openPage(browser, server.url, file, options);
    },
  };
}

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

/** Decodes the 8-bit, non-interlaced RGB or RGBA PNG that Chromium's screenshots are. */
export function decodePng(png: Buffer): { width: number; height: number; pixel(x: number, y: number): Rgba } {
  let offset = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  const idat: Buffer[] = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error("decodePng: only 8-bit non-interlaced images");
      colorType = data[9];
    } else if (type === "IDAT") {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const channels = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (channels === 0) throw new Error(`decodePng: colour type ${colorType} not handled`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      let value = line[i];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + i] = value & 0xff;
    }
  }
  return {
    width,
    height,
    pixel(x, y) {
      const i = y * stride + x * channels;
      return { r: pixels[i], g: pixels[i + 1], b: pixels[i + 2], a: channels === 4 ? pixels[i + 3] : 255 };
    },
  };
}

/** Encodes RGBA pixels (row by row, 4 bytes each) as an 8-bit PNG, for images the fake bridge serves. */
export function encodePng(width: number, height: number, rgba: Uint8Array): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) raw.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export function hexToRgba(hex: string): Rgba {
  const n = parseInt(hex.slice(1), 16);
  return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255, a: 255 };
}

export function near(a: Rgba, b: Rgba, tolerance = 2): boolean {
  return Math.abs(a.r - b.r) <= tolerance && Math.abs(a.g - b.g) <= tolerance && Math.abs(a.b - b.b) <= tolerance;
}
