// The composer's options in local storage: read and cleaned once when the page starts, written again after
// every change.
import { useCallback, useEffect, useState } from "react";
import { getPref, setPref } from "../../shared/prefs";
import { cleanSettings, DEFAULT_SETTINGS, SETTINGS_KEY, type BackgroundSettings } from "./compose";

export function loadBackgroundSettings(): BackgroundSettings {
  return cleanSettings(getPref<unknown>(SETTINGS_KEY, null));
}

export type UpdateSettings = (patch: Partial<BackgroundSettings>) => void;

export function useBackgroundSettings(): [BackgroundSettings, UpdateSettings, () => void] {
  const [settings, setSettings] = useState(loadBackgroundSettings);
  const update = useCallback<UpdateSettings>((patch) => setSettings((prev) => ({ ...prev, ...patch })), []);
  const reset = useCallback(() => setSettings({ ...DEFAULT_SETTINGS }), []);
  useEffect(() => setPref(SETTINGS_KEY, settings), [settings]);
  return [settings, update, reset];
}
