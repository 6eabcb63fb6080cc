// The recorder page's rules: what its address asks for, and the texts of the toolbar's states.

export type RecorderKind = "gif" | "video";

export interface RecorderParams {
  role: "border" | "toolbar";
  kind: RecorderKind;
  /** A toolbar made ahead: it draws nothing until the native side hands it its recording's query. */
  standby: boolean;
  delayMs: number;
  mic: boolean;
  sys: boolean;
  maxSeconds: number;
}

function numberOr(text: string | null, fallback: number): number {
  if (text === null || text.trim() === "") return fallback;
  const value = Number(text);
  return Number.isFinite(value) ? value : fallback;
}

export function readRecorderParams(search: string): RecorderParams {
  const q = new URLSearchParams(search);
  const kind: RecorderKind = q.get("kind") === "video" ? "video" : "gif";
  return {
    role: q.get("role") === "border" ? "border" : "toolbar",
    kind,
    standby: q.get("standby") === "1",
    delayMs: Math.max(0, numberOr(q.get("delay"), 0)),
    mic: q.get("mic") === "1",
    sys: q.get("sys") === "1",
    maxSeconds: numberOr(q.get("max"), kind === "video" ? 7200 : 60),
  };
}

/** Seconds of a new countdown: ⌈delay ÷ 1000⌉. */
export const countdownSeconds = (delayMs: number) => Math.ceil(delayMs / 1000);

export const startedEvent = (kind: RecorderKind) => `${kind}-recording-started`;

const two = (n: number) => String(n).padStart(2, "0");

/** "REC mm:ss"; minutes grow past two digits. */
export const elapsedText = (elapsed: number) => `REC ${two(Math.floor(elapsed / 60))}:${two(elapsed % 60)}`;

export interface ToolbarState {
  counting: boolean;
  secondsLeft: number;
  elapsed: number;
  saving: boolean;
}

export function statusText(s: ToolbarState): string {
  if (s.saving) return "Saving…";
  if (s.counting) return `Starting in ${Math.max(s.secondsLeft, 1)}…`;
  return elapsedText(s.elapsed);
}

/** The seconds left shown in the last ten seconds of a recording, or null when no warning is due. */
export function limitWarning(s: ToolbarState, maxSeconds: number): number | null {
  if (s.counting || s.saving || s.elapsed < maxSeconds - 10) return null;
  return Math.max(maxSeconds - s.elapsed, 0);
}
