// @vitest-environment node
import { describe, expect, it } from "vitest";
import { dataUrlPayload, encodeProject, parseProject, utf8ToBase64 } from "../../../src/pages/annotate/doc/project";
import { KINDS } from "../../../src/pages/annotate/doc/kinds";
import type { Annotation, AnnotationType } from "../../../src/pages/annotate/doc/types";

const BASE = "data:image/png;base64,iVBORw0KGgo=";
const rect: Annotation = { id: "r", type: "rect", x: 150, y: 100, width: 40, height: 30, color: "#FF3B30", strokeWidth: 4, fill: null };
const arrow: Annotation = { id: "a", type: "arrow", points: [200, 100, 300, 150], color: "#FF3B30", strokeWidth: 4 };
const blur: Annotation = { id: "b", type: "blur", x: 10, y: 10, width: 50, height: 50 };
const spot: Annotation = { id: "s", type: "spotlight", x: 120, y: 60, width: 20, height: 20 };

describe("writing a project", () => {
  it("moves x, y into the cropped base image, keeps points, drops redactions and keeps spotlights", () => {
    const text = encodeProject(BASE, [rect, arrow, blur, spot], { x: 100, y: 50, width: 400, height: 300 }, new Date(Date.UTC(2026, 2, 14, 9, 26, 53, 5)));
    expect(text).not.toMatch(/\s/);
    const p = JSON.parse(text);
    expect(Object.keys(p)).toEqual(["version", "createdAt", "baseImage", "annotations"]);
    expect([p.version, p.createdAt, p.baseImage]).toEqual([1, "2026-03-14T09:26:53.005Z", BASE]);
    expect(p.annotations.map((a: any) => [a.type, a.x, a.y])).toEqual([
      ["rect", 50, 50],
      ["arrow", -100, -50],
      ["spotlight", 20, 10],
    ]);
    expect(p.annotations[1].points).toEqual([200, 100, 300, 150]);
  });

  it("gives every saved annotation x and y even without a crop", () => {
    const p = JSON.parse(encodeProject(BASE, [arrow], null, new Date()));
    expect([p.annotations[0].x, p.annotations[0].y]).toEqual([0, 0]);
  });

  it("round-trips through the reader", () => {
    const text = encodeProject(BASE, [rect, arrow, spot], null, new Date());
    const back = parseProject(text);
    expect(back?.baseImage).toBe(BASE);
    expect(back?.annotations).toEqual([rect, { ...arrow, x: 0, y: 0 }, spot]);
  });
});

// One of every kind, each with its optional fields set: a kind added without a sample does not compile.
const EVERY_KIND: Record<AnnotationType, Annotation> = {
  arrow: { id: "arrow", type: "arrow", points: [10, 20, 110, 70], color: "#FF3B30", strokeWidth: 4, dash: true },
  line: { id: "line", type: "line", points: [0, 0, 50, 5], color: "#007AFF", strokeWidth: 2, x: 3, y: 4 },
  ruler: { id: "ruler", type: "ruler", points: [5, 5, 205, 5], color: "#1D1D1F", strokeWidth: 6 },
  pencil: { id: "pencil", type: "pencil", points: [0, 0, 4, 5, 9, 7, 12, 20], color: "#34C759", strokeWidth: 4 },
  highlighter: { id: "highlighter", type: "highlighter", points: [0, 0, 30, 0], color: "#FFCC00", strokeWidth: 2, x: 1, y: 2 },
  rect: { id: "rect", type: "rect", x: 40, y: 50, width: 60, height: 30, color: "#FF3B30", strokeWidth: 4, fill: null, rotation: 30 },
  ellipse: { id: "ellipse", type: "ellipse", x: 70, y: 20, width: 40, height: 40, color: "#AF52DE", strokeWidth: 2, fill: "#AF52DE" },
  text: { id: "text", type: "text", x: 12, y: 14, text: "Hello ✓", fontSize: 32, color: "#FFFFFF", rotation: -45 },
  counter: { id: "counter", type: "counter", x: 90, y: 90, n: 2, color: "#FF9F0A", radius: 17 },
  blur: { id: "blur", type: "blur", x: 0, y: 0, width: 20, height: 20, strength: 1.5 },
  pixelate: { id: "pixelate", type: "pixelate", x: 20, y: 0, width: 20, height: 20 },
  spotlight: { id: "spotlight", type: "spotlight", x: 100, y: 100, width: 50, height: 25, rotation: 10 },
};

// The samples above cropped at (2, 3), as the editor wrote them before its kinds had modules of their own.
const SAVED_EARLIER =
  '{"version":1,"createdAt":"2026-03-14T09:26:53.000Z","baseImage":"data:image/png;base64,iVBORw0KGgo=","annotations":[' +
  '{"id":"arrow","type":"arrow","points":[10,20,110,70],"color":"#FF3B30","strokeWidth":4,"dash":true,"x":-2,"y":-3},' +
  '{"id":"line","type":"line","points":[0,0,50,5],"color":"#007AFF","strokeWidth":2,"x":1,"y":1},' +
  '{"id":"ruler","type":"ruler","points":[5,5,205,5],"color":"#1D1D1F","strokeWidth":6,"x":-2,"y":-3},' +
  '{"id":"pencil","type":"pencil","points":[0,0,4,5,9,7,12,20],"color":"#34C759","strokeWidth":4,"x":-2,"y":-3},' +
  '{"id":"highlighter","type":"highlighter","points":[0,0,30,0],"color":"#FFCC00","strokeWidth":2,"x":-1,"y":-1},' +
  '{"id":"rect","type":"rect","x":38,"y":47,"width":60,"height":30,"color":"#FF3B30","strokeWidth":4,"fill":null,"rotation":30},' +
  '{"id":"ellipse","type":"ellipse","x":68,"y":17,"width":40,"height":40,"color":"#AF52DE","strokeWidth":2,"fill":"#AF52DE"},' +
  '{"id":"text","type":"text","x":10,"y":11,"text":"Hello ✓","fontSize":32,"color":"#FFFFFF","rotation":-45},' +
  '{"id":"counter","type":"counter","x":88,"y":87,"n":2,"color":"#FF9F0A","radius":17},' +
  '{"id":"spotlight","type":"spotlight","x":98,"y":97,"width":50,"height":25,"rotation":10}]}';

describe("every kind in a project", () => {
  const crop = { x: 2, y: 3, width: 300, height: 200 };
  const all = Object.values(EVERY_KIND);
  const savedKinds = all.filter((a) => KINDS[a.type].layer !== "redaction");
  const moved = (a: Annotation) => ({ ...a, x: (a.x ?? 0) - crop.x, y: (a.y ?? 0) - crop.y });

  it("comes back from a save as it was, cropped, and saved again gives the same text", () => {
    const text = encodeProject(BASE, all, crop, new Date(Date.UTC(2026, 2, 14, 9, 26, 53)));
    const back = parseProject(text)!;
    expect(back.annotations).toEqual(savedKinds.map(moved));
    expect(JSON.parse(encodeProject(BASE, back.annotations, null, new Date(Date.UTC(2026, 2, 14, 9, 26, 53))))).toEqual(JSON.parse(text));
  });

  it("leaves the redactions to the base image and reads a file written before as it does its own", () => {
    expect(all.length - savedKinds.length).toBe(2);
    expect(encodeProject(BASE, all, crop, new Date(Date.UTC(2026, 2, 14, 9, 26, 53)))).toEqual(SAVED_EARLIER);
    expect(parseProject(SAVED_EARLIER)!.annotations).toEqual(savedKinds.map(moved));
  });

  it("reads back what each kind's tool makes", () => {
    const style = { color: "#34C759", strokeWidth: 4, filled: true, sizeScale: 1.5 };
    const drawn = { box: { x: 5, y: 6, width: 70, height: 40 }, line: [5, 6, 75, 46] as [number, number, number, number], points: [5, 6, 20, 30, 40, 35, 75, 46] };
    for (const type of Object.keys(KINDS) as AnnotationType[]) {
      const make = KINDS[type].make;
      if (make.by !== "drag") continue;
      const made = make.finish(drawn, style, "id-" + type);
      expect(made, type).not.toBeNull();
      expect(KINDS[type].restore(JSON.parse(JSON.stringify(made)), "id-" + type), type).toEqual(made);
    }
  });
});

describe("reading a project", () => {
  it.each([
    ["no project", null],
    ["an empty text", ""],
    ["white space", "  \n"],
    ["a truncated write", '{"version":1,"baseImage":"data:image/png;base64,iVBO'],
    ["JSON that is no object", "[1,2]"],
    ["no base image", '{"version":1,"annotations":[]}'],
    ["a base image that is no data URL", '{"baseImage":"file:///etc/passwd","annotations":[]}'],
    ["an empty data URL", '{"baseImage":"data:,","annotations":[]}'],
  ])("treats %s as absent", (_, text) => expect(parseProject(text)).toBeNull());

  it("keeps the sound records, drops bad ones and rebuilds each from its own fields", () => {
    const text = JSON.stringify({
      baseImage: BASE,
      annotations: [
        { ...rect, extra: "dropped", rotation: 190 },
        { id: "x", type: "hexagon", x: 0, y: 0 },
        { ...arrow, points: [0, 0, "1", 2] },
        { ...arrow, id: "a2", points: [0, 0, 1, 2, 3, 4] },
        { id: "t", type: "text", x: 1, y: 2, text: "hi", fontSize: 32, color: "#000" },
        { id: "t2", type: "text", x: 1, y: 2, text: "hi", fontSize: -1, color: "#000" },
        { id: "c", type: "counter", x: 1, y: 2, n: 3, color: "#000" },
        { id: "p", type: "pencil", points: [0, 0, 1, 1, 2, 2], color: "#000", strokeWidth: 2, x: 1e400 },
        { ...arrow, id: "dash", dash: true },
        null,
        "text",
      ],
    });
    const p = parseProject(text)!;
    expect(p.annotations.map((a) => a.id)).toEqual(["r", "t", "c", "dash"]);
    expect(p.annotations[0]).toEqual({ ...rect, rotation: -170 });
    expect((p.annotations[3] as any).dash).toBe(true);
  });

  it("loads an absent or ill-typed annotation list as empty", () => {
    expect(parseProject(JSON.stringify({ baseImage: BASE }))?.annotations).toEqual([]);
    expect(parseProject(JSON.stringify({ baseImage: BASE, annotations: { a: 1 } }))?.annotations).toEqual([]);
  });

  it("gives duplicated or missing ids fresh ones", () => {
    const p = parseProject(JSON.stringify({ baseImage: BASE, annotations: [rect, rect, { ...rect, id: undefined }] }))!;
    const ids = p.annotations.map((a) => a.id);
    expect(ids[0]).toBe("r");
    expect(new Set(ids).size).toBe(3);
  });
});

describe("base64", () => {
  it("encodes UTF-8 text beyond Latin-1, and a text longer than one chunk", () => {
    expect(utf8ToBase64("Привет ✓")).toBe(Buffer.from("Привет ✓", "utf8").toString("base64"));
    const long = "é".repeat(100_000);
    expect(utf8ToBase64(long)).toBe(Buffer.from(long, "utf8").toString("base64"));
  });

  // The ASCII head is encoded apart from the rest: the cut must fall on a whole base64 group wherever
  // the first other character stands.
  it.each([
    ["pure ASCII", '{"baseImage":"data:image/png;base64,QUJD"}'],
    ["a wide character first", "✓abc"],
    ["one ASCII character before it", "a✓"],
    ["two", "ab✓"],
    ["three", "abc✓"],
    ["four, and ASCII after", "abcd😀xyz"],
    ["a long ASCII head", "Q".repeat(100_001) + "é" + "Z".repeat(5)],
  ])("encodes %s as its UTF-8 bytes", (_, text) => expect(utf8ToBase64(text)).toBe(Buffer.from(text, "utf8").toString("base64")));

  it.each([
    ["data:image/png;base64,QUJD", "image/png", "QUJD"],
    ["data:,", "image/png", null],
    ["data:image/png;base64,", "image/png", null],
    ["data:image/jpeg;base64,QUJD", "image/png", null],
    [undefined, "image/png", null],
  ])("the payload of %s as %s is %s", (url, type, out) => expect(dataUrlPayload(url, type)).toBe(out));
});
