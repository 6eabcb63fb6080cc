// The history's date range and its day groups. Both work on calendar days of the local time zone, so a
// day of 23 or 25 hours (daylight-saving changes) is still one day.
import { parseTimestamp } from "../../../shared/timestamp";

/** A calendar date as the date inputs give it: "2026-03-14". */
const DATE_INPUT = /^(\d{4})-(\d{2})-(\d{2})$/;

function localTime(dateText: string, h: number, min: number, s: number, ms: number): Date | null {
  const m = DATE_INPUT.exec(dateText);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const date = new Date(2000, 0, 1, h, min, s, ms);
  // setFullYear keeps years below 100 as they are (the constructor would read 50 as 1950).
  date.setFullYear(year, month, day);
  // A day the month lacks would roll over into the next month: no bound rather than a wrong one.
  if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day) return null;
  return date;
}

export interface HistoryBounds {
  from: string | null;
  to: string | null;
}

/**
 * The bounds history_list gets for the chosen days, as UTC texts with milliseconds: from is the local
 * start of the first day, to the local end of the last day. The last millisecond of the day is included,
 * so a capture taken during the day's final second is not cut off.
 */
export function historyBounds(fromDate: string | null, toDate: string | null): HistoryBounds {
  const from = fromDate ? localTime(fromDate, 0, 0, 0, 0) : null;
  const to = toDate ? localTime(toDate, 23, 59, 59, 999) : null;
  return { from: from ? from.toISOString() : null, to: to ? to.toISOString() : null };
}

/** The calendar day of a local time, comparable with ===. */
function dayKey(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

export interface DayGroup<T> {
  label: string;
  rows: T[];
}

export type DateFormatter = (date: Date) => string;

/** The locale's short date form. */
export const shortDate: DateFormatter = (date) => date.toLocaleDateString();

/**
 * Labels each row by the local day of its createdAt ("Today", "Yesterday" or the date) and joins
 * consecutive rows of one label into a group, keeping the rows' order.
 */
export function groupByDay<T extends { createdAt: string }>(
  rows: readonly T[],
  now: Date,
  formatDate: DateFormatter = shortDate,
): DayGroup<T>[] {
  const today = dayKey(now);
  // The calendar day before today; "now minus 24 hours" lands two days back on a 23-hour day.
  const yesterday = dayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
  const groups: DayGroup<T>[] = [];
  for (const row of rows) {
    const created = parseTimestamp(row.createdAt);
    let label = "Unknown date";
    if (created) {
      const key = dayKey(created);
      label = key === today ? "Today" : key === yesterday ? "Yesterday" : formatDate(created);
    }
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.rows.push(row);
    else groups.push({ label, rows: [row] });
  }
  return groups;
}
