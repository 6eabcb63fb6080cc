// @vitest-environment node
// The composer's numbers without a canvas: picture sizes per ratio, title bar, corner clip, shadow, gradient
// line, export and preview factors, Auto-Balance, and the clean-up of what storage held.
import { describe, expect, it } from "vitest";
import {
  ASPECTS,
  balancedPadding,
  base64OfDataUrl,
  canvasSize,
  cleanSettings,
  cornerRadius,
  coverRect,
  DEFAULT_SETTINGS,
  exportFactor,
  framedOffset,
  framedSize,
  gradientLine,
  GRADIENT_PRESETS,
  pictureSize,
  previewScale,
  saveFilter,
  scaledShadow,
  shadowFor,
  titleBarButtons,
  titleBarHeight,
  wallpaperAt,
  WALLPAPERS,
  withAlpha,
  type BackgroundSettings,
} from "../../../src/pages/background/compose";

const aspect = (label: string) => ASPECTS.find((a) => a.label === label)!.value;

describe("picture size", () => {
  it.each([
    // image, bar, padding, aspect label, picture
    [[1200, 800], 0, 64, "Auto", [1328, 928]],
    [[1200, 800], 0, 64, "1:1", [1328, 1328]],
    [[1200, 800], 0, 64, "16:9", [1650, 928]],
    [[1200, 800], 0, 64, "4:3", [1328, 996]],
    [[1200, 800], 0, 64, "9:16", [1328, 2361]],
    [[1200, 800], 0, 0, "Auto", [1200, 800]],
    // A tall image under 16:9 widens; the title bar counts in the height.
    [[400, 900], 0, 10, "16:9", [1636, 920]],
    [[1000, 500], 28, 20, "Auto", [1040, 568]],
    [[1000, 500], 28, 20, "1:1", [1040, 1040]],
  ])("%j with bar %s, padding %s, %s gives %j", (image, bar, padding, label, expected) => {
    const framed = framedSize({ width: image[0], height: image[1] }, bar);
    expect(pictureSize(framed, padding, aspect(label))).toEqual({ width: expected[0], height: expected[1] });
  });

  it("gives the framed image at least one pixel each way", () => {
    expect(framedSize({ width: 0, height: 0 }, 0)).toEqual({ width: 1, height: 1 });
    expect(framedSize({ width: 0, height: 0 }, 28)).toEqual({ width: 1, height: 28 });
  });

  it.each([
    // picture, framed, offset: half pixels round to whole ones
    [[1328, 928], [1200, 800], [64, 64]],
    [[1650, 928], [1200, 800], [225, 64]],
    [[1328, 996], [1200, 800], [64, 98]],
    [[101, 50], [40, 21], [31, 15]],
    [[1328, 2361], [1200, 800], [64, 781]],
  ])("a %j picture places its %j framed image at %j", (picture, framed, offset) => {
    const at = framedOffset({ width: picture[0], height: picture[1] }, { width: framed[0], height: framed[1] });
    expect(at).toEqual({ x: offset[0], y: offset[1] });
  });
});

describe("title bar", () => {
  it.each([
    [1000, true, 28, 4.48],
    [3000, true, 48, 7.68],
    [2000, true, 40, 6.4],
    [1800, true, 36, 5.76],
    [100, true, 28, 4.48],
    [3000, false, 0, null],
  ])("on a %s-pixel-wide image (chrome %s) is %s high, buttons of radius %s", (width, chrome, bar, radius) => {
    expect(titleBarHeight(width, chrome)).toBe(bar);
    if (radius === null) return;
    const buttons = titleBarButtons(bar);
    expect(buttons.map((b) => b.color)).toEqual(["#FF5F57", "#FEBC2E", "#28C840"]);
    for (const [i, b] of buttons.entries()) {
      expect(b.radius).toBeCloseTo(radius, 10);
      expect(b.y).toBe(bar / 2);
      expect(b.x).toBeCloseTo(bar * 0.7 + i * radius * 3.2, 10);
    }
  });

  it("keeps the buttons' radius at 4 or more", () => {
    expect(titleBarButtons(20)[0].radius).toBe(4);
  });
});

describe("corner radius", () => {
  it.each([
    [16, [1200, 800], 16],
    [48, [60, 30], 15],
    [48, [30, 60], 15],
    [40, [1, 1], 0.5],
    [0, [100, 100], 0],
  ])("%s on %j is %s", (radius, size, expected) => {
    expect(cornerRadius(radius, { width: size[0], height: size[1] })).toBe(expected);
  });
});

describe("shadow", () => {
  it.each([
    [64, 45, { color: "rgba(0,0,0,0.270)", blur: 35.2, offsetY: 13.68 }],
    [64, 100, { color: "rgba(0,0,0,0.600)", blur: 35.2, offsetY: 13.68 }],
    [64, 1, { color: "rgba(0,0,0,0.006)", blur: 35.2, offsetY: 13.68 }],
    [10, 50, { color: "rgba(0,0,0,0.300)", blur: 19, offsetY: 7.2 }],
    [240, 45, { color: "rgba(0,0,0,0.270)", blur: 60, offsetY: 24 }],
    [150, 45, { color: "rgba(0,0,0,0.270)", blur: 60, offsetY: 24 }],
    [100, 45, { color: "rgba(0,0,0,0.270)", blur: 46, offsetY: 18 }],
  ])("padding %s, strength %s", (padding, strength, expected) => {
    const shadow = shadowFor(padding, strength)!;
    expect(shadow.color).toBe(expected.color);
    expect(shadow.blur).toBeCloseTo(expected.blur, 10);
    expect(shadow.offsetY).toBeCloseTo(expected.offsetY, 10);
  });

  it.each([
    [0, 45],
    [0, 100],
    [64, 0],
  ])("padding %s, strength %s draws none", (padding, strength) => {
    expect(shadowFor(padding, strength)).toBeNull();
  });

  it("scales blur and offset with the canvas, not the colour", () => {
    const shadow = shadowFor(64, 45)!;
    const at2 = scaledShadow(shadow, 2);
    expect(at2.color).toBe("rgba(0,0,0,0.270)");
    expect(at2.blur).toBeCloseTo(70.4, 10);
    expect(at2.offsetY).toBeCloseTo(27.36, 10);
    expect(scaledShadow(shadow, 0.5).blur).toBeCloseTo(17.6, 10);
  });
});

describe("gradient line", () => {
  const size = { width: 200, height: 100 };
  it.each([
    // CSS: 0 upwards, 90 to the right, 180 downwards; 135 from the top-left corner to the bottom-right.
    [0, [100, 100, 100, 0]],
    [90, [0, 50, 200, 50]],
    [180, [100, 0, 100, 100]],
    [270, [200, 50, 0, 50]],
    [360, [100, 100, 100, 0]],
  ])("at %s degrees runs %j", (angle, [x0, y0, x1, y1]) => {
    const line = gradientLine(angle, size);
    expect(line.x0).toBeCloseTo(x0, 9);
    expect(line.y0).toBeCloseTo(y0, 9);
    expect(line.x1).toBeCloseTo(x1, 9);
    expect(line.y1).toBeCloseTo(y1, 9);
  });

  it("at 135 degrees on a square runs corner to corner", () => {
    const line = gradientLine(135, { width: 100, height: 100 });
    // L = (|cos 45| + |sin 45|) * 100: the projection of the corners onto the line.
    expect(line.x0).toBeCloseTo(0, 9);
    expect(line.y0).toBeCloseTo(0, 9);
    expect(line.x1).toBeCloseTo(100, 9);
    expect(line.y1).toBeCloseTo(100, 9);
  });
});

describe("export and preview factors", () => {
  it.each([
    [[1328, 928], 1, 1, [1328, 928]],
    [[1328, 928], 2, 2, [2656, 1856]],
    [[12000, 9000], 2, 16384 / 12000, [16384, 12288]],
    [[12000, 9000], 1, 1, [12000, 9000]],
    [[8192, 100], 2, 2, [16384, 200]],
    [[8193, 100], 2, 16384 / 8193, [16384, 200]],
    [[100, 20000], 1, 16384 / 20000, [82, 16384]],
  ])("%j at %s× draws at %s into %j", (picture, k, factor, canvas) => {
    const size = { width: picture[0], height: picture[1] };
    const f = exportFactor(size, k);
    expect(f).toBeCloseTo(factor, 12);
    expect(canvasSize(size, f)).toEqual({ width: canvas[0], height: canvas[1] });
  });

  it("never makes a canvas smaller than 1 x 1", () => {
    expect(canvasSize({ width: 3, height: 1 }, 0.1)).toEqual({ width: 1, height: 1 });
  });

  it.each([
    [[752, 700], [1328, 928], Math.min(720 / 1328, 668 / 928)],
    [[752, 700], [100, 50], 2],
    [[752, 700], [1328, 1328], 668 / 1328],
    [[20, 700], [100, 50], 0],
    [[0, 0], [100, 50], 0],
  ])("an area of %j shows %j at %s", (area, picture, scale) => {
    expect(previewScale({ width: area[0], height: area[1] }, { width: picture[0], height: picture[1] })).toBeCloseTo(scale, 12);
  });
});

describe("Auto-Balance", () => {
  it.each([
    [[1200, 800], 64],
    [[300, 90], 7],
    [[10, 10], 1],
    [[5, 5], 0],
    [[4000, 3500], 240],
  ])("on %j sets the padding to %s", (size, padding) => {
    expect(balancedPadding({ width: size[0], height: size[1] })).toBe(padding);
  });
});

describe("backdrop helpers", () => {
  it("covers the picture with the user's image, centred", () => {
    expect(coverRect({ width: 100, height: 100 }, { width: 200, height: 100 })).toEqual({ x: 0, y: -50, width: 200, height: 200 });
    expect(coverRect({ width: 400, height: 100 }, { width: 200, height: 100 })).toEqual({ x: -100, y: 0, width: 400, height: 100 });
  });

  it("writes colours with an opacity", () => {
    expect(withAlpha("#2C5364", 0.9)).toBe("rgba(44,83,100,0.9)");
    expect(withAlpha("#ff6cab", 0)).toBe("rgba(255,108,171,0)");
  });

  it("draws the first wallpaper for an index that names none", () => {
    expect(wallpaperAt(7)).toBe(WALLPAPERS[7]);
    expect(wallpaperAt(8)).toBe(WALLPAPERS[0]);
    expect(wallpaperAt(-1)).toBe(WALLPAPERS[0]);
  });

  it("offers one save filter per format", () => {
    expect(saveFilter("png")).toEqual({ name: "PNG", extensions: ["png"] });
    expect(saveFilter("jpeg")).toEqual({ name: "JPEG", extensions: ["jpg", "jpeg"] });
  });
});

describe("export data", () => {
  it("takes the base64 part of an encoded canvas", () => {
    expect(base64OfDataUrl("data:image/png;base64,iVBORw0KGgo=", "image/png")).toBe("iVBORw0KGgo=");
    expect(base64OfDataUrl("data:image/jpeg;base64,/9j/4A==", "image/jpeg")).toBe("/9j/4A==");
  });

  it.each([
    // A canvas too large for the browser encodes as "data:,"; a browser without JPEG falls back to PNG.
    ["data:,", "image/png"],
    ["", "image/png"],
    ["data:image/png;base64,", "image/png"],
    ["data:image/png;base64,iVBORw0KGgo=", "image/jpeg"],
  ])("refuses %j when %s was asked", (url, mime) => {
    expect(() => base64OfDataUrl(url, mime)).toThrow(/could not be encoded/);
  });
});

describe("stored options", () => {
  it("are the defaults when storage holds nothing usable", () => {
    for (const stored of [undefined, null, 7, "gradient", [], [1, 2]]) expect(cleanSettings(stored)).toEqual(DEFAULT_SETTINGS);
    expect(cleanSettings({})).toEqual({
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
  });

  it("keep every valid stored value", () => {
    const stored: BackgroundSettings = {
      kind: "transparent",
      solid: "#abcdef",
      gradient: -1,
      gradFrom: "#000000",
      gradTo: "#FFFFFF",
      gradAngle: 360,
      wallpaper: 7,
      padding: 240,
      radius: 0,
      aspect: 9 / 16,
      shadow: 0,
      chrome: true,
      format: "jpeg",
      scale: 2,
    };
    expect(cleanSettings(JSON.parse(JSON.stringify(stored)))).toEqual(stored);
  });

  // Each bad value goes back to its own default; the other keys stay as stored.
  it.each<[keyof BackgroundSettings, unknown, unknown]>([
    ["kind", "video", "gradient"],
    ["kind", 1, "gradient"],
    ["solid", "red", "#007AFF"],
    ["solid", "#12345", "#007AFF"],
    ["solid", "#1234567", "#007AFF"],
    ["gradAngle", 361, 135],
    ["gradAngle", -1, 135],
    ["gradAngle", "90", 135],
    ["gradAngle", 45.5, 135],
    ["wallpaper", 8, 0],
    ["wallpaper", null, 0],
    ["padding", 241, 64],
    ["padding", -4, 64],
    ["padding", 1e999, 64],
    ["padding", "64", 64],
    ["radius", 49, 16],
    ["radius", true, 16],
    ["aspect", 2, null],
    ["aspect", "16:9", null],
    ["aspect", 0, null],
    ["shadow", 101, 45],
    ["shadow", { value: 50 }, 45],
    ["chrome", "true", false],
    ["chrome", 1, false],
    ["format", "webp", "png"],
    ["format", "PNG", "png"],
    ["scale", 3, 1],
    ["scale", "2", 1],
    ["scale", 1.5, 1],
  ])("%s %j becomes %j", (key, bad, expected) => {
    const stored = { kind: "solid", padding: 30, chrome: true, [key]: bad };
    const cleaned = cleanSettings(stored) as unknown as Record<string, unknown>;
    expect(cleaned[key]).toEqual(expected);
    for (const [other, value] of Object.entries({ kind: "solid", padding: 30, chrome: true })) {
      if (other !== key) expect(cleaned[other]).toBe(value);
    }
  });

  it("snap a stored ratio to the one it stands for", () => {
    expect(cleanSettings({ aspect: 1.7777777777777777 }).aspect).toBe(16 / 9);
    expect(cleanSettings({ aspect: 1.3333333333 + 1e-11 }).aspect).toBe(4 / 3);
  });

  it.each([
    // stored, gradient, from, to
    [{ gradient: 3 }, 3, "#F857A6", "#FF5858"],
    [{ gradient: 3, gradFrom: "#111111" }, 3, "#111111", "#FF5858"],
    [{ gradient: 12 }, 0, "#FF512F", "#DD2476"],
    [{ gradient: -1 }, 0, "#FF512F", "#DD2476"],
    [{ gradient: 12, gradFrom: "#111111", gradTo: "#222222" }, -1, "#111111", "#222222"],
    [{ gradient: -1, gradFrom: "#111111", gradTo: "#222222" }, -1, "#111111", "#222222"],
    [{ gradient: 12, gradFrom: "#111111" }, 0, "#111111", "#DD2476"],
    [{ gradient: 2.5, gradFrom: "#111111", gradTo: "nope" }, 0, "#111111", "#DD2476"],
    [{ gradient: 9 }, 9, "#EE9CA7", "#FFDDE1"],
  ])("gradient %j is preset %s from %s to %s", (stored, gradient, from, to) => {
    const cleaned = cleanSettings(stored);
    expect([cleaned.gradient, cleaned.gradFrom, cleaned.gradTo]).toEqual([gradient, from, to]);
  });

  it("ignore members the options do not have", () => {
    const cleaned = cleanSettings(JSON.parse('{"padding": 20, "extra": 1, "__proto__": {"radius": 3}}'));
    expect(cleaned).toEqual({ ...DEFAULT_SETTINGS, padding: 20 });
    expect(Object.keys(cleaned)).not.toContain("extra");
  });

  it("list preset 0's colours as the defaults", () => {
    expect([DEFAULT_SETTINGS.gradFrom, DEFAULT_SETTINGS.gradTo]).toEqual([GRADIENT_PRESETS[0].from, GRADIENT_PRESETS[0].to]);
    expect(GRADIENT_PRESETS).toHaveLength(10);
    expect(WALLPAPERS).toHaveLength(8);
  });
});
