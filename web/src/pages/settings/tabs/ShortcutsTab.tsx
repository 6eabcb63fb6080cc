import { Button } from "../../../shared/components";
import { DEFAULT_SETTINGS } from "../../../shared/settings";
import { KeyRecorder } from "../KeyRecorder";
import { conflictingAccelerators, SHORTCUT_ROWS } from "../rules";
import { Row } from "../controls";
import type { TabProps } from "./types";

export function ShortcutsTab({ settings, update, failures }: TabProps & { failures: readonly string[] }) {
  const conflicts = conflictingAccelerators(settings.shortcuts, failures);
  const inConflict = (value: string) => value !== "" && conflicts.has(value);
  const anyConflict = SHORTCUT_ROWS.some(({ id }) => inConflict(settings.shortcuts[id]));
  return (
    <>
      {SHORTCUT_ROWS.map(({ id, label }) => (
        <Row key={id} label={label}>
          <KeyRecorder
            label={label}
            value={settings.shortcuts[id]}
            conflict={inConflict(settings.shortcuts[id])}
            onChange={(value) => update({ shortcuts: { ...settings.shortcuts, [id]: value } })}
          />
        </Row>
      ))}
      {anyConflict && (
        <p role="alert" className="settings-conflict">
          Some shortcuts conflict (duplicate or already used by another app) and were not registered.
        </p>
      )}
      <div className="settings-below">
        <Button variant="ghost" size="sm" onClick={() => update({ shortcuts: { ...DEFAULT_SETTINGS.shortcuts } })}>
          Reset to defaults
        </Button>
      </div>
    </>
  );
}
