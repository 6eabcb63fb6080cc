import type { ReactNode } from "react";
import { PANEL_HEIGHT, panelPosition } from "./placement";
import { stopPointer } from "./stopPointer";
import type { Rect, Viewport } from "./types";
import { useController } from "./useOverlay";

/** The option bar under (or over) the editable selection. */
export function PanelBar({
  selection,
  viewport,
  testId,
  children,
}: {
  selection: Rect;
  viewport: Viewport;
  testId: string;
  children: ReactNode;
}) {
  const { centerX, top } = panelPosition(selection, viewport);
  return (
    <div
      className="cap-bar cap-panel"
      data-testid={testId}
      style={{ left: centerX, top, height: PANEL_HEIGHT }}
      {...stopPointer}
    >
      {children}
    </div>
  );
}

/** "Record" and "✕", the end of both panels. */
export function RecordButtons({ selection }: { selection: Rect }) {
  const controller = useController();
  return (
    <>
      <button
        type="button"
        className="ss-btn ss-btn--danger ss-btn--sm"
        title="Start recording (Enter)"
        onClick={() => void controller.confirm(selection)}
      >
        Record
      </button>
      <button type="button" className="cap-tool cap-tool--sm" title="Cancel (Esc)" onClick={() => void controller.cancel()}>
        ✕
      </button>
    </>
  );
}

export function Choice({
  active,
  title,
  onClick,
  children,
  testId,
}: {
  active: boolean;
  title?: string;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <button type="button" className="cap-tool cap-tool--sm" data-active={active} title={title} data-testid={testId} onClick={onClick}>
      {children}
    </button>
  );
}
