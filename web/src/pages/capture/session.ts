// Which monitor this overlay shows, from its address's "monitor" parameter and the session.
import type { MonitorInfo } from "../../shared/types";

/** The monitor id in the query, or null when it is absent or not a number. */
export function monitorIdFromQuery(search: string): number | null {
  const text = new URLSearchParams(search).get("monitor");
  if (text === null || text.trim() === "") return null;
  const id = Number(text);
  return Number.isFinite(id) ? id : null;
}

export function chooseMonitor(monitors: MonitorInfo[], wantedId: number | null): MonitorInfo | null {
  return (
    (wantedId !== null ? monitors.find((m) => m.id === wantedId) : undefined) ??
    monitors.find((m) => m.isPrimary) ??
    monitors[0] ??
    null
  );
}

export function isFlashPage(search: string): boolean {
  return new URLSearchParams(search).has("flash");
}
