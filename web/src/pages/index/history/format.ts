// Texts of the history browser.
import { fileName } from "../../../shared/fileName";
import { parseTimestamp } from "../../../shared/timestamp";
import type { HistoryEntry } from "../../../shared/types";

/** Bytes as "512 B", "48 KB" (whole kilobytes) or "3.4 MB" (one decimal). */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The rows whose file name holds the trimmed search text, in any case; every row for an empty search. */
export function searchRows<T extends Pick<HistoryEntry, "path">>(rows: readonly T[], search: string): readonly T[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return rows;
  return rows.filter((row) => fileName(row.path).toLowerCase().includes(needle));
}

/** Two-digit hours and minutes of the local time of a createdAt text. */
export function tileTime(createdAt: string): string {
  const date = parseTimestamp(createdAt);
  return date ? date.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }) : "";
}
