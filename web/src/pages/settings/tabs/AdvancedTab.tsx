import type { MutableRefObject } from "react";
import { Toggle } from "../../../shared/components";
import { Range, Row } from "../controls";
import { DEFAULT_RETENTION, keepsForever, limitsToRemember } from "../rules";
import type { TabProps } from "./types";

export function AdvancedTab({
  settings,
  update,
  launchAtLogin,
  setLaunchAtLogin,
  remembered,
}: TabProps & {
  launchAtLogin: boolean;
  setLaunchAtLogin(on: boolean): void;
  /** The limits to bring back when "Keep history forever" is turned off again, for the page's life. */
  remembered: MutableRefObject<{ days: number; max: number } | null>;
}) {
  const forever = keepsForever(settings);
  const setForever = (on: boolean) => {
    if (on) {
      remembered.current = limitsToRemember(settings);
      update({ retentionDays: 0, retentionMax: 0 });
    } else {
      const back = remembered.current ?? DEFAULT_RETENTION;
      update({ retentionDays: back.days, retentionMax: back.max });
    }
  };
  const days = settings.retentionDays;
  const max = settings.retentionMax;
  return (
    <>
      <Row label="Launch at login" hint="Start Morvane automatically when you log in.">
        <Toggle label="Launch at login" on={launchAtLogin} onChange={setLaunchAtLogin} />
      </Row>
      <Row label="Keep history forever" hint="Never prune captures automatically — history is limited only by disk space.">
        <Toggle label="Keep history forever" on={forever} onChange={setForever} />
      </Row>
      <Row label={days < 1 ? "Retention · unlimited" : `Retention · keep ${days} days`} hint="Older captures are pruned at startup.">
        <Range label="Retention days" min={1} max={365} step={1} disabled={forever} value={forever ? 365 : days} onChange={(v) => update({ retentionDays: v })} />
      </Row>
      <Row label={max < 1 ? "Max items · unlimited" : `Max items · ${max}`}>
        <Range label="Max items" min={50} max={2000} step={50} disabled={forever} value={forever ? 2000 : max} onChange={(v) => update({ retentionMax: v })} />
      </Row>
    </>
  );
}
