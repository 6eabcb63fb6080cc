import { dialog } from "../../../shell";
import { Button } from "../../../shared/components";
import type { Settings } from "../../../shared/settings";
import { Segmented, Toggle } from "../../../shared/components";
import { CodeBox, Range, Row } from "../controls";
import type { TabProps } from "./types";

const POSITIONS: readonly { value: Settings["qaoPosition"]; label: string; title: string }[] = [
  { value: "bottom-right", label: "↘", title: "Bottom right" },
  { value: "bottom-left", label: "↙", title: "Bottom left" },
  { value: "top-right", label: "↗", title: "Top right" },
  { value: "top-left", label: "↖", title: "Top left" },
];

export function GeneralTab({ settings, update }: TabProps) {
  const quality = Math.round(settings.jpegQuality * 100);
  const chooseFolder = async () => {
    try {
      const chosen = await dialog.open({ directory: true, title: "Save location" });
      if (typeof chosen === "string") update({ saveLocation: chosen });
    } catch (err) {
      console.error("[settings] folder picker failed:", String(err));
    }
  };
  return (
    <>
      <Row label="Save location" hint="Where captures are written.">
        <CodeBox testId="save-location">{settings.saveLocation === "" ? "Pictures/Morvane (default)" : settings.saveLocation}</CodeBox>
        <Button variant="primary" size="sm" onClick={chooseFolder}>
          Change…
        </Button>
        {settings.saveLocation !== "" && (
          <Button variant="ghost" size="sm" onClick={() => update({ saveLocation: "" })}>
            Reset
          </Button>
        )}
      </Row>
      <Row label="Default format">
        <Segmented
          label="Default format"
          value={settings.defaultFormat}
          onChange={(defaultFormat) => update({ defaultFormat })}
          options={[
            { value: "png", label: "PNG" },
            { value: "jpeg", label: "JPEG" },
          ]}
        />
      </Row>
      {settings.defaultFormat === "jpeg" && (
        <Row label={`JPEG quality · ${quality}%`}>
          <Range label="JPEG quality" min={50} max={100} step={1} value={quality} onChange={(v) => update({ jpegQuality: v / 100 })} />
        </Row>
      )}
      <Row label="Auto-copy to clipboard" hint="Copy every capture automatically.">
        <Toggle label="Auto-copy to clipboard" on={settings.autoCopy === true} onChange={(autoCopy) => update({ autoCopy })} />
      </Row>
      <Row label="Quick Access position">
        <Segmented label="Quick Access position" value={settings.qaoPosition} onChange={(qaoPosition) => update({ qaoPosition })} options={POSITIONS} />
      </Row>
      <Row label={`Quick Access duration · ${(settings.qaoDuration / 1000).toFixed(1)}s`}>
        <Range
          label="Quick Access duration"
          min={2000}
          max={15000}
          step={500}
          value={settings.qaoDuration}
          onChange={(qaoDuration) => update({ qaoDuration })}
        />
      </Row>
    </>
  );
}
