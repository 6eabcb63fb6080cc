// The settings window: seven tabs editing the settings file, saved by themselves shortly after each change.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { autostart, shortcuts } from "../../shell";
import { listAudioDevices } from "../../shared/commands";
import { loadSettings, saveSettings, useTheme, type Settings } from "../../shared/settings";
import type { AudioDevice } from "../../shared/types";
import { SettingsSaver } from "./saver";
import { AboutTab } from "./tabs/AboutTab";
import { AdvancedTab } from "./tabs/AdvancedTab";
import { AppearanceTab } from "./tabs/AppearanceTab";
import { GeneralTab } from "./tabs/GeneralTab";
import { OcrTab } from "./tabs/OcrTab";
import { RecordingTab } from "./tabs/RecordingTab";
import { ShortcutsTab } from "./tabs/ShortcutsTab";

export const TABS = [
  { id: "general", label: "General" },
  { id: "shortcuts", label: "Shortcuts" },
  { id: "appearance", label: "Appearance" },
  { id: "ocr", label: "OCR" },
  { id: "recording", label: "Recording" },
  { id: "advanced", label: "Advanced" },
  { id: "about", label: "About" },
] as const;
type TabId = (typeof TABS)[number]["id"];

const SAVED_SHOWN_MS = 1200;

declare global {
  interface Window {
    /** Called by the native side before it closes this window; the close waits (briefly) for it. */
    __morvaneBeforeClose?: () => Promise<void>;
  }
}

export function SettingsPage() {
  useTheme();
  const [tab, setTab] = useState<TabId>("general");
  const [settings, setSettings] = useState<Settings | null>(null);
  const [failures, setFailures] = useState<string[]>([]);
  const [saved, setSaved] = useState(false);
  const [launchAtLogin, setLaunchAtLoginState] = useState(false);
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  // The newest values, also between a change and the render that shows it.
  const current = useRef<Settings | null>(null);
  const rememberedLimits = useRef<{ days: number; max: number } | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const saver = useMemo(
    () =>
      new SettingsSaver({
        load: loadSettings,
        save: saveSettings,
        current: () => current.current as Settings,
        onSaved: (list) => {
          setFailures(list);
          setSaved(true);
          clearTimeout(savedTimer.current);
          savedTimer.current = setTimeout(() => setSaved(false), SAVED_SHOWN_MS);
        },
        onError: (err) => console.error("[settings] save failed:", String(err)),
      }),
    [],
  );

  useEffect(() => {
    let mounted = true;
    loadSettings().then(
      (loaded) => {
        if (!mounted) return;
        current.current = loaded;
        setSettings(loaded);
      },
      (err) => console.error("[settings] load failed:", String(err)),
    );
    autostart.isEnabled().then(
      (on) => mounted && setLaunchAtLoginState(on),
      (err) => console.error("[settings] launch at login unknown:", String(err)),
    );
    // Shortcuts that did not register at start (another program may hold them) are marked before any save.
    shortcuts.failures().then(
      (list) => mounted && Array.isArray(list) && setFailures((shown) => (shown.length === 0 ? list : shown)),
      (err) => console.warn("[settings] shortcut failures unknown:", String(err)),
    );
    listAudioDevices().then(
      (list) => mounted && setDevices(Array.isArray(list) ? list : []),
      (err) => console.warn("[settings] no audio devices:", String(err)),
    );
    // A change made just before the window closes is saved all the same.
    window.__morvaneBeforeClose = () => saver.flush();
    const onPageHide = () => void saver.flush();
    window.addEventListener("pagehide", onPageHide);
    return () => {
      mounted = false;
      window.removeEventListener("pagehide", onPageHide);
      clearTimeout(savedTimer.current);
      void saver.flush();
    };
  }, [saver]);

  const update = useCallback(
    (patch: Partial<Settings>) => {
      if (!current.current) return;
      current.current = { ...current.current, ...patch };
      setSettings(current.current);
      saver.changedKeys(Object.keys(patch) as (keyof Settings)[]);
    },
    [saver],
  );

  const setLaunchAtLogin = async (on: boolean) => {
    try {
      await (on ? autostart.enable() : autostart.disable());
    } catch (err) {
      console.error("[settings] launch at login:", String(err));
      return;
    }
    try {
      setLaunchAtLoginState(await autostart.isEnabled());
    } catch (err) {
      console.error("[settings] launch at login unknown:", String(err));
    }
  };

  if (!settings) {
    return (
      <div className="settings-loading">
        Loading…
      </div>
    );
  }

  const props = { settings, update };
  return (
    // The body paints --bg-app (and the glass themes' gradients) behind both columns.
    <div className="settings-page">
      <nav className="settings-nav" aria-label="Settings sections">
        <div className="settings-nav__title">Settings</div>
        {TABS.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={t.id === tab} className="settings-tab" onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
        <div className="settings-nav__gap" />
        {saved && (
          <div role="status" className="settings-saved">
            Saved ✓
          </div>
        )}
      </nav>
      <main role="tabpanel" className="settings-main">
        {tab === "general" && <GeneralTab {...props} />}
        {tab === "shortcuts" && <ShortcutsTab {...props} failures={failures} />}
        {tab === "appearance" && <AppearanceTab {...props} />}
        {tab === "ocr" && <OcrTab {...props} />}
        {tab === "recording" && <RecordingTab {...props} devices={devices} />}
        {tab === "advanced" && <AdvancedTab {...props} launchAtLogin={launchAtLogin} setLaunchAtLogin={setLaunchAtLogin} remembered={rememberedLimits} />}
        {tab === "about" && <AboutTab />}
      </main>
    </div>
  );
}
