// Zoom out, the zoom in percent (resets to fit) and zoom in, at the bottom right of the canvas.
const noFocus = (e: React.MouseEvent) => e.preventDefault();

export function ZoomWidget(props: { percent: number; onZoomOut(): void; onZoomIn(): void; onReset(): void }) {
  return (
    <div className="annotate-zoom">
      <button className="ss-tbtn" title="Zoom out" aria-label="Zoom out" onMouseDown={noFocus} onClick={props.onZoomOut}>
        −
      </button>
      <button
        className="ss-tbtn annotate-zoom__percent"
        title="Reset zoom (fit)"
        data-testid="zoom-percent"
        onMouseDown={noFocus}
        onClick={props.onReset}
      >
        {props.percent}%
      </button>
      <button className="ss-tbtn" title="Zoom in" aria-label="Zoom in" onMouseDown={noFocus} onClick={props.onZoomIn}>
        +
      </button>
    </div>
  );
}
