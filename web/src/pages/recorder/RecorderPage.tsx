// The two windows of a running GIF or video recording: the click-through red frame around the region
// (?role=border) and the draggable toolbar with the countdown, the elapsed time, the warning before the
// maximum length, the audio meters of a video and Stop / Cancel. The native side closes both windows.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import { getCurrentWindow, listen, traceStep } from "../../shell";
import { stopGifRecording, stopVideoRecording } from "../../shared/commands";
import { AudioMeter, useAudioLevels } from "../../shared/audio";
import {
  countdownSeconds,
  limitWarning,
  readRecorderParams,
  startedEvent,
  statusText,
  type RecorderParams,
} from "./rules";

/** The countdown ends at the latest this long after its delay, in case the started event never comes. */
export const START_GRACE_MS = 1500;

/** Handed to a toolbar made ahead: the query its window's address would have had. */
export const OPEN_EVENT = "recorder-open";
/** Its recording's windows have closed: the toolbar, hidden, waits for the next one. */
export const CLOSE_EVENT = "recorder-close";

export function RecorderPage() {
  const params = useMemo(() => readRecorderParams(window.location.search), []);
  if (params.role === "border") return <RecorderBorder />;
  return params.standby ? <StandbyToolbar /> : <RecorderToolbar params={params} />;
}

// A toolbar made ahead, hidden: it reports standby once it listens, and each recording handed to it mounts
// a fresh toolbar, drawn before the native side shows the window. When the recording's windows close, the
// window is hidden and kept for the next recording (a new page would start a web process each time): the
// toolbar goes, its timers and meters with it.
function StandbyToolbar() {
  // The recording handed over (none once its windows closed) and how many have been, the toolbar's key.
  const [opened, setOpened] = useState<{ params: RecorderParams | null; n: number }>({ params: null, n: 0 });
  const win = useMemo(() => getCurrentWindow(), []);
  useEffect(() => {
    let live = true;
    const unlisteners: Array<() => void> = [];
    Promise.all([
      listen<{ query: string }>(OPEN_EVENT, (e) => {
        traceStep("recorder-open received");
        const params = readRecorderParams(`?${e.payload?.query ?? ""}`);
        flushSync(() => setOpened((o) => ({ params: { ...params, standby: false }, n: o.n + 1 })));
      }),
      listen(CLOSE_EVENT, () => setOpened((o) => ({ params: null, n: o.n }))),
    ]).then((offs) => {
      if (!live) return offs.forEach((off) => off());
      unlisteners.push(...offs);
      win.reportStandby().catch((err) => console.error(`standby report failed: ${String(err)}`));
    });
    return () => {
      live = false;
      unlisteners.forEach((off) => off());
    };
  }, [win]);
  return opened.params ? <RecorderToolbar key={opened.n} params={opened.params} /> : null;
}

function RecorderBorder() {
  return (
    <div data-testid="recorder-border" className="ss-region-border ss-region-border--recording" />
  );
}

function Meters({ mic, sys }: { mic: boolean; sys: boolean }) {
  const levels = useAudioLevels();
  return (
    <>
      {mic && <AudioMeter label="🎤" level={levels.mic} segments={10} />}
      {sys && <AudioMeter label="🔊" level={levels.system} segments={10} />}
    </>
  );
}

function RecorderToolbar({ params }: { params: RecorderParams }) {
  const { kind, delayMs, maxSeconds } = params;
  const [counting, setCounting] = useState(delayMs > 0);
  const [secondsLeft, setSecondsLeft] = useState(countdownSeconds(delayMs));
  const [elapsed, setElapsed] = useState(0);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const countingRef = useRef(counting);
  const win = useMemo(() => getCurrentWindow(), []);
  useEffect(() => {
    traceStep("toolbar rendered");
    const frame = requestAnimationFrame(() => traceStep("toolbar first frame"));
    return () => cancelAnimationFrame(frame);
  }, []);

  // Counting: one second off every second, until the started event or the grace time after the delay.
  useEffect(() => {
    if (!counting) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    const end = () => {
      if (live) setCounting(false);
    };
    const tick = setInterval(() => setSecondsLeft((s) => Math.max(s - 1, 0)), 1000);
    const latest = setTimeout(end, delayMs + START_GRACE_MS);
    listen(startedEvent(kind), end).then((off) => (live ? (unlisten = off) : off()));
    return () => {
      live = false;
      clearInterval(tick);
      clearTimeout(latest);
      unlisten?.();
    };
  }, [counting, delayMs, kind]);

  // Recording: the whole seconds since the countdown ended.
  useEffect(() => {
    countingRef.current = counting;
    if (counting) return;
    const began = Date.now();
    const tick = setInterval(() => setElapsed(Math.floor((Date.now() - began) / 1000)), 500);
    return () => clearInterval(tick);
  }, [counting]);

  const finish = useCallback(
    (save: boolean) => {
      if (savingRef.current) return;
      savingRef.current = true;
      setSaving(true);
      const stop = kind === "video" ? stopVideoRecording : stopGifRecording;
      // A failed stop leaves the toolbar saving: the native side closes it, and reports its own failures.
      stop(save).catch((err) => console.error(`stop failed: ${String(err)}`));
    },
    [kind],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        finish(false);
      } else if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        if (!countingRef.current) finish(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [finish]);

  // Pressing on the background or the status text (not on a button) moves the window.
  const drag = useCallback(
    (e: MouseEvent<HTMLElement>) => {
      if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
      win.startDragging().catch((err) => console.error(`drag failed: ${String(err)}`));
    },
    [win],
  );

  const state = { counting, secondsLeft, elapsed, saving };
  const warning = limitWarning(state, maxSeconds);
  const showMeters = kind === "video" && (params.mic || params.sys) && !counting;
  const disabled: CSSProperties | undefined = saving ? { opacity: 0.6 } : undefined;
  return (
    <div
      data-testid="recorder-toolbar"
      data-window-shape
      data-drag-region
      onMouseDown={drag}
      className="ss-tool-window recorder-toolbar"
    >
      <span
        data-testid="recorder-dot"
        className="recorder-dot"
        data-counting={counting}
      />
      <span
        data-testid="recorder-status"
        data-drag-region
        className="recorder-status"
      >
        {statusText(state)}
      </span>
      {warning !== null && (
        <span
          data-testid="recorder-warning"
          title="Recording will stop automatically at the maximum length"
          className="recorder-warning"
        >
          max in {warning}s
        </span>
      )}
      <div data-testid="recorder-meters" className="recorder-meters">
        {showMeters && <Meters mic={params.mic} sys={params.sys} />}
      </div>
      {!counting && (
        <button
          type="button"
          title={kind === "video" ? "Stop and save video" : "Stop and save GIF"}
          disabled={saving}
          onClick={() => finish(true)}
          className="recorder-stop"
          style={disabled}
        >
          ■ Stop
        </button>
      )}
      <button
        type="button"
        title="Cancel (discard recording)"
        aria-label="Cancel recording"
        disabled={saving}
        onClick={() => finish(false)}
        className="recorder-cancel"
        style={disabled}
      >
        ✕
      </button>
    </div>
  );
}
