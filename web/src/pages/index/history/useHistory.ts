// The rows and storage figure of the history browser, reloaded when the filter changes and on every
// "history-changed".
import { useEffect, useRef, useState } from "react";
import { historyList, historyStorage } from "../../../shared/commands";
import { onEvent } from "../../../shared/settings";
import type { HistoryEntry, HistoryStorage } from "../../../shared/types";
import { historyBounds } from "./dates";

export interface HistoryFilterState {
  /** null for every kind. */
  captureType: string | null;
  fromDate: string | null;
  toDate: string | null;
}

export interface HistoryData {
  rows: HistoryEntry[];
  storage: HistoryStorage | null;
  /** true once a reload has answered. */
  loaded: boolean;
}

/**
 * Loads the history for the filter. Replies can finish out of order (a slow reload of an old filter after
 * a quick one of the new filter), so only the answer of the newest request is applied. `onChanged` runs on
 * every "history-changed" before the reload starts.
 */
export function useHistory(filter: HistoryFilterState, onChanged?: () => void): HistoryData {
  const [data, setData] = useState<HistoryData>({ rows: [], storage: null, loaded: false });
  const latest = useRef(0);
  const [changes, setChanges] = useState(0);
  const onChangedRef = useRef(onChanged);
  onChangedRef.current = onChanged;

  useEffect(() => {
    const subscription = onEvent("history-changed", () => {
      onChangedRef.current?.();
      setChanges((n) => n + 1);
    });
    return () => {
      subscription.then((unlisten) => unlisten());
    };
  }, []);

  const { captureType, fromDate, toDate } = filter;
  useEffect(() => {
    const ticket = ++latest.current;
    const { from, to } = historyBounds(fromDate, toDate);
    Promise.all([historyList({ captureType, from, to }), historyStorage()]).then(
      ([rows, storage]) => {
        if (ticket === latest.current) setData({ rows, storage, loaded: true });
      },
      (err) => console.error(`history reload failed: ${String(err)}`),
    );
  }, [captureType, fromDate, toDate, changes]);

  return data;
}
