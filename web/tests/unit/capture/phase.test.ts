// @vitest-environment node
import { describe, expect, it } from "vitest";
import { IDLE, step, type EditGesture, type Phase, type PhaseEvent } from "../../../src/pages/capture/phase";

const at = { x: 4, y: 5 };
const rect = { x: 1, y: 1, width: 10, height: 8 };
const gesture: EditGesture = { target: { kind: "move" }, start: { x: 3, y: 3 }, startRect: rect };

const dragging: Phase = { kind: "dragging", start: { x: 1, y: 2 }, confirmOnRelease: false };
const panel: Phase = { kind: "editing", gesture: null, confirmOnRelease: false };
const editingGesture: Phase = { kind: "editing", gesture, confirmOnRelease: false };
const pending: Phase = { kind: "pending", rect };
const completing: Phase = { kind: "completing" };
const rehearsing: Phase = { kind: "rehearsing" };
const pointing: Phase = { kind: "pointing" };

const press = (o: Partial<Extract<PhaseEvent, { kind: "press" }>> = {}): PhaseEvent => ({
  kind: "press",
  point: at,
  windowMode: false,
  selection: null,
  target: null,
  ...o,
});

describe("the overlay's phases", () => {
  it.each<[string, Phase, PhaseEvent, Phase, string]>([
    // A press starts a drag, picks in window mode, or moves the open panel's region when it hits it.
    ["a press while idle drags", IDLE, press(), { kind: "dragging", start: at, confirmOnRelease: false }, "none"],
    ["a press during the rehearsal drags", rehearsing, press(), { kind: "dragging", start: at, confirmOnRelease: false }, "none"],
    ["a press in window mode points", IDLE, press({ windowMode: true }), pointing, "none"],
    ["a press on the panel's region edits it", panel, press({ selection: rect, target: { kind: "move" } }), { kind: "editing", gesture: { target: { kind: "move" }, start: at, startRect: rect }, confirmOnRelease: false }, "none"],
    ["a press beside it closes the panel and drags anew", panel, press({ selection: rect }), { kind: "dragging", start: at, confirmOnRelease: false }, "close-panel"],
    ["a press while completing is ignored", completing, press(), completing, "none"],
    ["a press while pending drags anew", pending, press(), { kind: "dragging", start: at, confirmOnRelease: false }, "none"],

    // The release ends what the press began.
    ["a release ends the drag", dragging, { kind: "release" }, IDLE, "end-drag"],
    ["a release picks the window pointed at", pointing, { kind: "release" }, IDLE, "pick-window"],
    ["a release ends the edit and keeps the panel", editingGesture, { kind: "release" }, panel, "end-edit"],
    ["a release with no press (the toolbar took it) does nothing", IDLE, { kind: "release" }, IDLE, "none"],
    ["a release over the open panel does nothing", panel, { kind: "release" }, panel, "none"],

    // Enter confirms, or waits for the release that is on its way.
    ["Enter with nothing selected is not the overlay's", IDLE, { kind: "enter", hasSelection: false }, IDLE, "unhandled"],
    ["Enter during a drag waits for the release", dragging, { kind: "enter", hasSelection: true }, { ...dragging, confirmOnRelease: true }, "none"],
    ["Enter during an edit waits for the release", editingGesture, { kind: "enter", hasSelection: true }, { ...editingGesture, confirmOnRelease: true }, "none"],
    ["Enter over the open panel confirms", panel, { kind: "enter", hasSelection: true }, panel, "confirm-selection"],

    // Another overlay's mode.
    ["a mode drops a drag", dragging, { kind: "mode", windowMode: false }, IDLE, "none"],
    ["a mode closes the panel", panel, { kind: "mode", windowMode: false }, IDLE, "close-panel"],
    ["window mode keeps the button down pointing", dragging, { kind: "mode", windowMode: true }, pointing, "none"],
    ["window mode during an edit points and closes the panel", editingGesture, { kind: "mode", windowMode: true }, pointing, "close-panel"],
    ["window mode while idle stays idle", IDLE, { kind: "mode", windowMode: true }, IDLE, "none"],
    ["a mode keeps a completion", completing, { kind: "mode", windowMode: false }, completing, "none"],
    ["a mode keeps a pending selection", pending, { kind: "mode", windowMode: true }, pending, "none"],
    ["a mode keeps the rehearsal", rehearsing, { kind: "mode", windowMode: false }, rehearsing, "none"],

    // Completing and the session.
    ["a confirmation without a session waits for it", IDLE, { kind: "pend", rect }, pending, "none"],
    ["a later one without a session replaces it", pending, { kind: "pend", rect: { ...rect, x: 5 } }, { kind: "pending", rect: { ...rect, x: 5 } }, "none"],
    ["nothing pends once completing", completing, { kind: "pend", rect }, completing, "none"],
    ["a completion", IDLE, { kind: "complete" }, completing, "none"],
    ["the panel opens after a recording's drag", IDLE, { kind: "panel-opened" }, panel, "none"],

    // The rehearsal: only from idle, and over only while it lasts.
    ["the rehearsal begins from idle", IDLE, { kind: "rehearse" }, rehearsing, "none"],
    ["not during a drag", dragging, { kind: "rehearse" }, dragging, "none"],
    ["the rehearsal ends", rehearsing, { kind: "rehearsed" }, IDLE, "none"],
    ["an ended rehearsal leaves a later drag alone", dragging, { kind: "rehearsed" }, dragging, "none"],

    ["a reset from completing", completing, { kind: "reset" }, IDLE, "none"],
    ["a reset from a pending selection", pending, { kind: "reset" }, IDLE, "none"],
  ])("%s", (_name, from, event, to, effect) => {
    const next = step(from, event);
    expect(next.phase).toEqual(to);
    expect(next.effect.kind).toBe(effect);
  });

  it("a release hands on where the drag began and whether an Enter waits for it", () => {
    expect(step({ ...dragging, confirmOnRelease: true }, { kind: "release" }).effect).toEqual({ kind: "end-drag", start: { x: 1, y: 2 }, confirm: true });
    expect(step(editingGesture, { kind: "release" }).effect).toEqual({ kind: "end-edit", gesture, confirm: false });
    const entered = step(editingGesture, { kind: "enter", hasSelection: true }).phase;
    expect(step(entered, { kind: "release" }).effect).toEqual({ kind: "end-edit", gesture, confirm: true });
  });

  it("a step that changes nothing keeps the same phase, so no frame is drawn for it", () => {
    for (const phase of [completing, pending, dragging, panel]) expect(step(phase, { kind: "rehearse" }).phase).toBe(phase);
    expect(step(IDLE, { kind: "release" }).phase).toBe(IDLE);
  });
});
