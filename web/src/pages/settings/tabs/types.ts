import type { Settings } from "../../../shared/settings";

/** What every tab gets: the page's settings and the way to change some of them. */
export interface TabProps {
  settings: Settings;
  update(patch: Partial<Settings>): void;
}
