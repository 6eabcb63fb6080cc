// While a pin is locked it lets every click through, except in its top-right corner: the page watches the
// cursor and takes the pointer back only while the cursor is there, so the unlock button can be clicked.
import { inUnlockCorner, type CornerReading } from "./rules";

export const CORNER_POLL_MS = 50;

export interface CornerPollerOps {
  read(): Promise<CornerReading>;
  setClickThrough(on: boolean): Promise<unknown>;
}

export class CornerPoller {
  private timer: ReturnType<typeof setInterval> | undefined;
  /** Bumped by every start and stop, so a reading that arrives after either is dropped. */
  private run = 0;
  private busy = false;
  /** The click-through state this page last asked for. */
  private clickThrough = true;

  constructor(
    private readonly ops: CornerPollerOps,
    private readonly intervalMs = CORNER_POLL_MS,
  ) {}

  get running(): boolean {
    return this.timer !== undefined;
  }

  /** Starts watching; the window was just made click-through. */
  start(): void {
    this.stop();
    const run = ++this.run;
    this.clickThrough = true;
    this.timer = setInterval(() => void this.tick(run), this.intervalMs);
  }

  stop(): void {
    this.run++;
    this.busy = false;
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  private async tick(run: number): Promise<void> {
    // A slow reading is not stacked up behind: the next tick after it answers reads afresh.
    if (this.busy) return;
    this.busy = true;
    try {
      const reading = await this.ops.read();
      // Unlocked meanwhile: turning click-through back on now would leave an unlocked pin unclickable.
      if (run !== this.run) return;
      const wanted = !inUnlockCorner(reading);
      if (wanted === this.clickThrough) return;
      this.clickThrough = wanted;
      this.ops.setClickThrough(wanted).catch(() => {});
    } catch {
      // A failed reading is tried again on the next tick.
    } finally {
      if (run === this.run) this.busy = false;
    }
  }
}
