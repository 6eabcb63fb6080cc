export interface CopyFlashProps {
  /** A counter: 0 shows nothing, each increment plays the flash once more. */
  trigger: number;
  zIndex?: number;
}

/** A white flash over the positioned parent, confirming a copy. */
export function CopyFlash({ trigger, zIndex = 30 }: CopyFlashProps) {
  if (trigger === 0) return null;
  // Keyed by the trigger: a new key mounts a new layer, which replays the animation.
  return (
    <div
      key={trigger}
      className="ss-copy-flash"
      aria-hidden="true"
      style={{ zIndex }}
    />
  );
}
