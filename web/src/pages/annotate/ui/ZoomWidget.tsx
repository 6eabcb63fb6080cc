// Zoom out, the zoom in percent (resets to fit) and zoom in, at the bottom right of the canvas.
const noFocus = (e: React.MouseEvent) => e.preventDefault();

export function ZoomWidget(props: { percent: number; onZoomOut(): void; onZoomIn(): void; onReset(): void }) {
  return (
    <div
      style={{
        position: "absolute",
        right: 16,
        bottom: 16,
        display: "flex",
        gap: 2,
        padding: 4,
        borderRadius: 10,
        background: "var(--bg-toolbar)",
        zIndex: 4,
      }}
    >
      <button className="ss-tbtn" title="Zoom out" aria-label="Zoom out" onMouseDown={noFocus} onClick={props.onZoomOut}>
        −
      </button>
      <button
        className="ss-tbtn"
        title="Reset zoom (fit)"
        data-testid="zoom-percent"
        onMouseDown={noFocus}
        onClick={props.onReset}
        style={{ width: "auto", padding: "0 6px", fontSize: 12 }}
      >
        {props.percent}%
      </button>
      <button className="ss-tbtn" title="Zoom in" aria-label="Zoom in" onMouseDown={noFocus} onClick={props.onZoomIn}>
        +
      </button>
    </div>
  );
}
