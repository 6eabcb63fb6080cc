// @vitest-environment node
// The picker's notations: the "hex" parameter read into channels, and HSL rounded from exact ratios.
import { describe, expect, it } from "vitest";
import { colourRows, hexParameter, hslOf, swatchColour } from "../../../src/pages/colorpicker/colour";

describe("colour rows", () => {
  it.each([
    ["?hex=ff3b30", "#ff3b30", "rgb(255, 59, 48)", "hsl(3, 100%, 59%)", "#ff3b30"],
    ["?hex=808080", "#808080", "rgb(128, 128, 128)", "hsl(0, 0%, 50%)", "#808080"],
    ["", "#000000", "rgb(0, 0, 0)", "hsl(0, 0%, 0%)", "#000000"],
    ["?hex=ffffff", "#ffffff", "rgb(255, 255, 255)", "hsl(0, 0%, 100%)", "#ffffff"],
    // Short: padded on the left, while the HEX row echoes what came.
    ["?hex=FFF", "#fff", "rgb(0, 15, 255)", "hsl(236, 100%, 50%)", "#000fff"],
    // Long: the first six digits count.
    ["?hex=ff3b30aa", "#ff3b30aa", "rgb(255, 59, 48)", "hsl(3, 100%, 59%)", "#ff3b30"],
    // Anything but hexadecimal digits is dropped before padding; the text itself is shown as it came.
    ["?hex=%23zz00ff-1", "##zz00ff-1", "rgb(0, 15, 241)", "hsl(236, 100%, 47%)", "#000ff1"],
    ["?hex=", "#", "rgb(0, 0, 0)", "hsl(0, 0%, 0%)", "#000000"],
    ["?hex=%3Cb%3E", "#<b>", "rgb(0, 0, 11)", "hsl(240, 100%, 2%)", "#00000b"],
  ])("%s", (search, hex, rgb, hsl, swatch) => {
    const param = hexParameter(search);
    expect(colourRows(param)).toEqual([
      { label: "HEX", value: hex },
      { label: "RGB", value: rgb },
      { label: "HSL", value: hsl },
    ]);
    expect(swatchColour(param)).toBe(swatch);
  });
});

describe("hslOf", () => {
  it.each([
    // Each branch of the hue, and the two branches of the saturation.
    [[255, 0, 0], [0, 100, 50]],
    [[0, 255, 0], [120, 100, 50]],
    [[0, 0, 255], [240, 100, 50]],
    [[255, 0, 255], [300, 100, 50]],
    [[64, 32, 16], [20, 60, 16]],
    [[200, 220, 240], [210, 57, 86]],
    // Ties go to red, then green.
    [[255, 255, 0], [60, 100, 50]],
    [[0, 255, 255], [180, 100, 50]],
    // Red largest with green below blue wraps: just short of a full turn rounds to 360.
    [[255, 0, 1], [360, 100, 50]],
    // Exact halves round up, where the quotient of channel fractions lands a hair below them.
    [[0, 17, 24], [198, 100, 5]],
    [[7, 7, 105], [240, 88, 22]],
    // Greys have no hue or saturation at any lightness.
    [[1, 1, 1], [0, 0, 0]],
    [[127, 127, 127], [0, 0, 50]],
    [[254, 254, 254], [0, 0, 100]],
  ])("%j", ([r, g, b], [h, s, l]) => {
    expect(hslOf({ r, g, b })).toEqual({ h, s, l });
  });
});
