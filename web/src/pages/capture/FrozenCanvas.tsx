import { useLayoutEffect, type RefObject } from "react";
import { useController } from "./useOverlay";

/**
 * The frozen monitor at device resolution on one canvas that fills the window. Drawn once per session;
 * everything that moves is a layer above it.
 */
export function FrozenCanvas({ canvasRef, loaded }: { canvasRef: RefObject<HTMLCanvasElement | null>; loaded: boolean }) {
  const controller = useController();
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return;
    controller.setSurface({
      draw(image) {
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d");
        if (context === null) throw new Error("canvas has no 2d context");
        context.putImageData(new ImageData(image.data as Uint8ClampedArray<ArrayBuffer>, image.width, image.height), 0, 0);
      },
      clear() {
        // A zero size also releases the previous session's pixels.
        canvas.width = 0;
        canvas.height = 0;
      },
    });
    return () => controller.setSurface(null);
  }, [controller, canvasRef]);
  return (
    <canvas
      ref={canvasRef}
      data-testid="frozen"
      className="cap-frozen"
      style={{ visibility: loaded ? "visible" : "hidden" }}
    />
  );
}
