// The overlay's controller: loading the session, then input through the phases of phase.ts (idle,
// dragging, pointing at a window, editing a recording's region, pending, completing). The view renders
// its state and forwards pointer and key input; every rule lives here or in the pure modules it calls.
import * as commands from "../../shared/commands";
import {
  canReportStandby,
  emit,
  frozenScreenReader,
  listen,
  noteFrozenScreenReset,
  noteStandbyLeft,
  reportStandbyDrawn,
  traceStep,
  windowPaintsFrozenScreen,
  type Unlisten,
} from "../../shell";
import type { AudioDevice, GifOptions, MonitorInfo } from "../../shared/types";
import { loadConstraint, storeConstraint, CONSTRAINT_KEY, type SelectionConstraint } from "./constraint";
import { planCompletion, runCompletion, type CompletionSnapshot } from "./completion";
import { editTargetAt, moveRect, resizeRect, withTypedSize } from "./editing";
import { colorAt, frozenImage, frozenPixels, hexDigits, type FrozenImage, type FrozenPixels } from "./frozen";
import { intersectViewport, isClick, rectFromPoints, scaleOf } from "./geometry";
import {
  audioInputsChanged,
  GIF_OPTIONS_KEY,
  loadGifOptions,
  loadVideoOptions,
  storeGifOptions,
  storeVideoOptions,
  VIDEO_OPTIONS_KEY,
  type VideoOptions,
} from "./options";
import { IDLE, isPanelOpen, step, type EditGesture, type Effect, type Phase, type PhaseEvent } from "./phase";
import { chooseMonitor } from "./session";
import { isMode, type Mode, type OverlayWindow, type Point, type Rect, type Viewport } from "./types";
import { toOverlayWindows, windowAt } from "./windows";

export interface OverlayState {
  monitor: MonitorInfo | null;
  scale: number;
  windows: OverlayWindow[];
  mode: Mode;
  /** The page shows the frozen screen: its canvas holds it, or its window paints it under the page. */
  loaded: boolean;
  /** The frozen screen's pixels are in hand (the magnifier, the colour under the pointer). */
  pixels: boolean;
  cursor: Point | null;
  phase: Phase;
  selection: Rect | null;
  followed: OverlayWindow | null;
  constraint: SelectionConstraint;
  gif: GifOptions;
  video: VideoOptions;
  audioDevices: AudioDevice[];
  viewport: Viewport;
}

/** Where the frozen image is drawn (the view's canvas); a draw may finish later (it resolves when drawn). */
export interface Surface {
  draw(image: FrozenImage): void | Promise<void>;
  clear(): void;
}

/** The session command's answer while no capture is under way. */
const NO_SESSION = "no active capture session";

export interface OverlayEnv {
  /** The "monitor" query parameter, or null. */
  monitorId: number | null;
  /** The window paints the frozen screen under the page itself: the page draws no copy of it. */
  backdrop: boolean;
  viewport(): Viewport;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

export function browserEnv(monitorId: number | null): OverlayEnv {
  return {
    monitorId,
    backdrop: windowPaintsFrozenScreen(),
    viewport: () => ({ width: window.innerWidth, height: window.innerHeight }),
    requestFrame: (callback) => window.requestAnimationFrame(callback),
    cancelFrame: (handle) => window.cancelAnimationFrame(handle),
  };
}

type Listener = () => void;

export class OverlayController {
  private state: OverlayState;
  private readonly env: OverlayEnv;
  private readonly listeners = new Set<Listener>();
  private surface: Surface | null = null;
  private frozen: FrozenPixels | null = null;
  /** The whole frozen screen from the bridge, which the page's canvas draws (no window paints it). */
  private image: FrozenImage | null = null;
  /** Bumped by every reset, so a load that a reset overtook drops its results. */
  private generation = 0;
  private frame: number | null = null;
  private latestPointer: Point | null = null;
  private audioRunning = false;
  private audioChain: Promise<void> = Promise.resolve();

  constructor(env: OverlayEnv) {
    this.env = env;
    this.state = {
      monitor: null,
      scale: 1,
      windows: [],
      mode: "area",
      loaded: false,
      pixels: false,
      cursor: null,
      phase: IDLE,
      selection: null,
      followed: null,
      constraint: loadConstraint(),
      gif: loadGifOptions(),
      video: loadVideoOptions(),
      audioDevices: [],
      viewport: env.viewport(),
    };
  }

  // ---------- store ----------

  getState = (): OverlayState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<OverlayState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** Steps the phase (set with `patch` in one change) and returns what the step asks for. */
  private advance(event: PhaseEvent, patch: Partial<OverlayState> = {}): Effect {
    const { phase, effect } = step(this.state.phase, event);
    if (phase !== this.state.phase || Object.keys(patch).length > 0) this.set({ ...patch, phase });
    return effect;
  }

  /** The window paints the frozen screen under the page: the page keeps no canvas of it. */
  windowPaintsFrozenScreen(): boolean {
    return this.env.backdrop;
  }

  /** The frozen image's pixels, for the magnifier's colour. */
  frozenImage(): FrozenPixels | null {
    return this.frozen;
  }

  setSurface(surface: Surface | null): void {
    this.surface = surface;
    if (surface && this.image) surface.draw(this.image);
  }

  // ---------- life ----------

  /** Subscribes to the events and loads the session; resolves to the function that stops listening. */
  async start(): Promise<() => void> {
    const unlisteners: Unlisten[] = await Promise.all([
      listen("capture-reset", () => {
        traceStep("capture-reset received");
        if (this.env.backdrop) noteFrozenScreenReset();
        this.reset();
        void this.load();
      }),
      listen<unknown>("capture-set-mode", (event) => this.applyMode(event.payload)),
      // Hidden after a capture and drawn off the screen once more: back to standby, and say so once drawn.
      listen("window-standby", () => {
        this.reset();
        void this.load();
      }),
    ]);
    const onStorage = (event: StorageEvent) => this.reloadPrefs(event.key);
    const onResize = () => this.set({ viewport: this.env.viewport() });
    window.addEventListener("storage", onStorage);
    window.addEventListener("resize", onResize);
    void this.load();
    return () => {
      for (const unlisten of unlisteners) unlisten();
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("resize", onResize);
    };
  }

  /** Another overlay changed a preference: take it over (null key: the storage was cleared). */
  private reloadPrefs(key: string | null): void {
    if (key === null || key === CONSTRAINT_KEY) this.set({ constraint: loadConstraint() });
    if (key === null || key === GIF_OPTIONS_KEY) this.set({ gif: loadGifOptions() });
    if (key === null || key === VIDEO_OPTIONS_KEY) this.set({ video: loadVideoOptions() });
  }

  async load(): Promise<void> {
    const generation = this.generation;
    const stale = () => generation !== this.generation;
    this.reloadPrefs(null);
    try {
      const session = await commands.getCaptureSession();
      traceStep("session received");
      if (stale()) return;
      const monitor = chooseMonitor(session.monitors ?? [], this.env.monitorId);
      if (monitor === null) return;
      const scale = scaleOf(monitor.scaleFactor);
      this.set({
        monitor,
        scale,
        windows: toOverlayWindows(session.windows ?? [], monitor, scale),
        mode: isMode(session.mode) ? session.mode : "area",
        viewport: this.env.viewport(),
      });
      const { phase } = this.state;
      if (phase.kind === "pending") {
        this.advance({ kind: "reset" });
        void this.confirm(phase.rect);
        return;
      }
      if (this.env.backdrop) {
        // The frozen screen is on the screen already: the toolbar and the selection can come at once. Its
        // pixels (the magnifier, the colour under the pointer) are read where they were handed over, a
        // block at a time, or else fetched once the frame with the toolbar is out.
        const read = frozenScreenReader(monitor.id, monitor.width, monitor.height);
        if (read !== null) {
          this.frozen = frozenPixels(monitor.width, monitor.height, read);
          this.set({ loaded: true, pixels: true });
          traceStep("loaded state rendered");
          return;
        }
        this.set({ loaded: true });
        traceStep("loaded state rendered");
        await new Promise<void>((resolve) => this.env.requestFrame(() => resolve()));
        if (stale()) return;
      }
      const bytes = await commands.getCaptureBitmap(monitor.id);
      traceStep("frozen screen fetched");
      if (stale()) return;
      const image = frozenImage(bytes, monitor.width, monitor.height);
      this.frozen = image;
      if (!this.env.backdrop) {
        this.image = image;
        await this.surface?.draw(image);
        traceStep("canvas drawn");
        if (stale()) return;
      }
      this.set({ loaded: true, pixels: true });
      traceStep("pixels in hand");
    } catch (err) {
      if (stale()) return;
      // No capture yet: a page made ahead waits for its first, and says once it has drawn meanwhile.
      if (String(err) === NO_SESSION) {
        if (this.env.backdrop) this.rehearse();
        return;
      }
      console.error("session load failed", err);
    }
  }

  /** The rehearsal frame, then the standby page again, drawn before the window may go (reportStandbyDrawn). */
  private rehearse(): void {
    // Only a window drawn off the screen first waits for it; elsewhere it would show.
    if (!canReportStandby()) return;
    noteStandbyLeft();
    const generation = this.generation;
    this.advance({ kind: "rehearse" });
    // The frame that draws it, and the next, by which it has been handed to the window.
    this.env.requestFrame(() =>
      this.env.requestFrame(() => {
        if (generation !== this.generation) return;
        this.advance({ kind: "rehearsed" });
        reportStandbyDrawn();
      }),
    );
  }

  /** Back to the empty page of a new session; resolves once a running audio monitor was told to stop. */
  reset(): Promise<void> {
    this.generation++;
    if (this.frame !== null) this.env.cancelFrame(this.frame);
    this.frame = null;
    this.frozen = null;
    this.image = null;
    this.surface?.clear();
    this.set({
      monitor: null,
      scale: 1,
      windows: [],
      mode: "area",
      loaded: false,
      pixels: false,
      selection: null,
      followed: null,
      phase: IDLE,
    });
    return this.stopAudio();
  }

  // ---------- audio monitor of the video panel ----------

  private queueAudio(step: () => Promise<unknown>): Promise<void> {
    // Failures are ignored; the chain keeps the stop-before-start order of quick changes.
    this.audioChain = this.audioChain.then(step).then(
      () => undefined,
      () => undefined,
    );
    return this.audioChain;
  }

  private startAudio(): void {
    const { micEnabled, systemEnabled, micDevice } = this.state.video;
    this.audioRunning = true;
    void this.queueAudio(() => commands.startAudioMonitor(micEnabled, systemEnabled, micDevice));
  }

  private stopAudio(): Promise<void> {
    if (!this.audioRunning) return this.audioChain;
    this.audioRunning = false;
    return this.queueAudio(() => commands.stopAudioMonitor());
  }

  private openPanel(patch: Partial<OverlayState>): void {
    this.advance({ kind: "panel-opened" }, patch);
    if (this.state.mode !== "video") return;
    commands.listAudioDevices().then(
      (devices) => {
        if (isPanelOpen(this.state.phase)) this.set({ audioDevices: Array.isArray(devices) ? devices : [] });
      },
      () => this.set({ audioDevices: [] }),
    );
    this.startAudio();
  }

  // ---------- pointer ----------

  pointerDown(point: Point): void {
    const { mode, selection, phase } = this.state;
    const target = isPanelOpen(phase) && selection !== null ? editTargetAt(selection, point) : null;
    const press: PhaseEvent = { kind: "press", point, windowMode: mode === "window", selection, target };
    const next = step(phase, press);
    // The panel closes with its audio monitor.
    if (next.effect.kind === "close-panel") void this.stopAudio();
    if (next.phase.kind === "dragging") {
      this.set({ phase: next.phase, followed: null, selection: this.rectBetween(point, point), cursor: point });
    } else if (next.phase !== phase) {
      this.set({ phase: next.phase });
    }
  }

  pointerMove(point: Point): void {
    this.latestPointer = point;
    if (this.frame !== null) return;
    this.frame = this.env.requestFrame(() => {
      this.frame = null;
      const latest = this.latestPointer;
      if (latest !== null) this.track(latest);
    });
  }

  private track(point: Point): void {
    const { phase } = this.state;
    const patch: Partial<OverlayState> = { cursor: point };
    if (phase.kind === "dragging") patch.selection = this.rectBetween(phase.start, point);
    if (phase.kind === "editing" && phase.gesture !== null) patch.selection = this.edited(phase.gesture, point);
    this.set(patch);
  }

  pointerUp(point: Point): void {
    const { phase, effect } = step(this.state.phase, { kind: "release" });
    if (effect.kind === "end-edit") {
      this.set({ phase, selection: this.edited(effect.gesture, point), cursor: point });
      if (effect.confirm) this.confirmSelection();
    } else if (effect.kind === "pick-window") {
      // Confirming or cancelling resets the phase: no frame in between.
      this.confirmWindowAt(point);
    } else if (effect.kind === "end-drag") {
      const { mode } = this.state;
      const selection = this.rectBetween(effect.start, point);
      this.set({ phase, selection, cursor: point });
      if (mode === "gif" || mode === "video") {
        this.finishRecordingDrag(selection, point);
      } else if (isClick(selection)) {
        void this.cancel();
      } else {
        void this.confirm(selection);
      }
      if (effect.confirm) this.confirmSelection();
    }
  }

  /** The Enter that came while the button was down, once the release is in. */
  private confirmSelection(): void {
    const { selection, phase } = this.state;
    if (selection !== null && phase.kind !== "completing") void this.confirm(selection);
  }

  private finishRecordingDrag(selection: Rect, point: Point): void {
    if (!isClick(selection)) {
      this.openPanel({ followed: null });
      return;
    }
    const picked = windowAt(this.state.windows, point);
    const clipped = picked ? intersectViewport(picked, this.state.viewport) : null;
    if (picked === null || clipped === null) {
      void this.cancel();
      return;
    }
    this.openPanel({ followed: picked, selection: clipped });
  }

  private confirmWindowAt(point: Point): void {
    const picked = windowAt(this.state.windows, point);
    // Clipped to this monitor: the crop would otherwise shift a window that hangs off the edge.
    const clipped = picked ? intersectViewport(picked, this.state.viewport) : null;
    if (clipped === null) void this.cancel();
    else void this.confirm(clipped);
  }

  private rectBetween(start: Point, end: Point): Rect {
    return rectFromPoints(start, end, this.state.constraint, this.state.viewport, this.state.scale);
  }

  private edited(edit: EditGesture, point: Point): Rect {
    const dx = point.x - edit.start.x;
    const dy = point.y - edit.start.y;
    const { viewport } = this.state;
    return edit.target.kind === "move"
      ? moveRect(edit.startRect, dx, dy, viewport)
      : resizeRect(edit.startRect, edit.target.handle, dx, dy, viewport);
  }

  // ---------- keys ----------

  /** Handles a key of the window; true when it was one of the overlay's keys. */
  keyDown(key: string): boolean {
    if (key === "Escape") {
      void this.cancel();
      return true;
    }
    if (key === "Enter") {
      const { selection } = this.state;
      const effect = this.advance({ kind: "enter", hasSelection: selection !== null });
      if (effect.kind === "unhandled") return false;
      if (effect.kind === "confirm-selection" && selection !== null) void this.confirm(selection);
      return true;
    }
    if (key === "c" || key === "C") {
      this.pickColor();
      return true;
    }
    return false;
  }

  private pickColor(): void {
    const { selection, loaded, cursor, scale } = this.state;
    // Before the bitmap is drawn there is no colour to pick, only black.
    if (selection !== null || !loaded || cursor === null || this.frozen === null) return;
    // A move not yet tracked (its frame is still to come, late on a busy machine) is where the pointer is.
    const at = this.frame !== null && this.latestPointer !== null ? this.latestPointer : cursor;
    const hex = hexDigits(colorAt(this.frozen, at, scale));
    void this.reset();
    commands.pickColor(hex).catch((err) => console.error("[capture] pick color failed:", err));
  }

  // ---------- completing ----------

  /** Escape, "Cancel", "✕", a click that selects nothing. */
  async cancel(): Promise<void> {
    void this.reset();
    try {
      await commands.cancelCapture();
    } catch (err) {
      console.error("[capture] cancel failed:", err);
    }
  }

  async confirm(rect: Rect, override: Partial<Pick<CompletionSnapshot, "mode" | "followed">> = {}): Promise<void> {
    const { phase, monitor, scale, mode, followed, gif, video } = this.state;
    if (phase.kind === "completing") return;
    if (monitor === null) {
      this.advance({ kind: "pend", rect });
      return;
    }
    // Taken before the reset clears them.
    const snapshot: CompletionSnapshot = { mode, monitorId: monitor.id, scale, followed, gif, video, ...override };
    const audioStopped = this.reset();
    this.advance({ kind: "complete" });
    const plan = planCompletion(snapshot, rect);
    // The monitor holds the microphone: it must be stopped before a recording opens it.
    await audioStopped;
    try {
      await runCompletion(plan);
    } catch (err) {
      console.error(`[capture] complete ${snapshot.mode} failed:`, err);
    }
  }

  /** The toolbar's "Fullscreen": the whole monitor, recorded in gif and video modes, else a still. */
  fullscreen(): void {
    const { monitor, mode, viewport } = this.state;
    if (monitor === null) return;
    const as: Mode = mode === "video" || mode === "gif" ? mode : "area";
    void this.confirm({ x: 0, y: 0, width: viewport.width, height: viewport.height }, { mode: as, followed: null });
  }

  // ---------- mode ----------

  /** A mode button: every monitor's overlay switches; when the event cannot be sent, this one alone. */
  async chooseMode(mode: Mode): Promise<void> {
    try {
      await emit("capture-set-mode", mode);
    } catch {
      this.applyMode(mode);
    }
  }

  applyMode(mode: unknown): void {
    if (!isMode(mode)) return;
    const next = step(this.state.phase, { kind: "mode", windowMode: mode === "window" });
    if (next.effect.kind === "close-panel") void this.stopAudio();
    this.set({ mode, selection: null, phase: next.phase });
  }

  // ---------- choices ----------

  setConstraint(constraint: SelectionConstraint): void {
    storeConstraint(constraint);
    this.set({ constraint });
  }

  updateGif(patch: Partial<GifOptions>): void {
    const gif = { ...this.state.gif, ...patch };
    storeGifOptions(gif);
    this.set({ gif });
  }

  updateVideo(patch: Partial<VideoOptions>): void {
    const previous = this.state.video;
    const video = { ...previous, ...patch };
    storeVideoOptions(video);
    this.set({ video });
    if (isPanelOpen(this.state.phase) && this.state.mode === "video" && audioInputsChanged(previous, video)) {
      void this.stopAudio();
      this.startAudio();
    }
  }

  /** A width or height typed in the panel, in device pixels. */
  setTypedSize(side: "width" | "height", devicePixels: number): void {
    const { selection, scale, viewport } = this.state;
    if (selection === null) return;
    const next = withTypedSize(selection, side, devicePixels, scale, viewport);
    if (next !== null) this.set({ selection: next });
  }
}
