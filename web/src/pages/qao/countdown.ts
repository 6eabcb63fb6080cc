// How long the quick-access card stays: a deadline that hovering, the menu, the save dialog and a drag
// hold still, and that most interactions move to a full display time from now.

export type PauseReason = "menu" | "dialog" | "drag";

export const DEFAULT_DISPLAY_MS = 5000;

export interface CountdownFrame {
  /** Share of the bar still filled, 1 down to 0. */
  fraction: number;
  expired: boolean;
}

export class Countdown {
  private displayMs: number;
  private deadline: number;
  private fraction = 1;
  private hover = false;
  private readonly pauses = new Set<PauseReason>();

  constructor(now: number, displayMs = DEFAULT_DISPLAY_MS) {
    this.displayMs = displayMs;
    this.deadline = now + displayMs;
  }

  get displayTimeMs(): number {
    return this.displayMs;
  }

  get held(): boolean {
    return this.hover || this.pauses.size > 0;
  }

  /** A full display time from now. */
  restart(now: number): void {
    this.deadline = now + this.displayMs;
    this.fraction = 1;
  }

  setDisplayTime(displayMs: number, now: number): void {
    this.displayMs = displayMs;
    this.restart(now);
  }

  /** Entering and leaving the card both give the full time again. */
  setHover(hover: boolean, now: number): void {
    this.hover = hover;
    this.restart(now);
  }

  pause(reason: PauseReason): void {
    this.pauses.add(reason);
  }

  /** Ends a pause; with `restart` the full time begins again (the menu and the dialog). */
  resume(reason: PauseReason, now: number, restart: boolean): void {
    this.pauses.delete(reason);
    if (restart) this.restart(now);
  }

  /** The bar for this frame; while held, it stays where it is and never expires. */
  tick(now: number): CountdownFrame {
    if (this.held) return { fraction: this.fraction, expired: false };
    const remaining = this.deadline - now;
    this.fraction = this.displayMs > 0 ? Math.max(remaining / this.displayMs, 0) : 0;
    return { fraction: this.fraction, expired: remaining <= 0 };
  }
}
