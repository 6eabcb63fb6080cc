import { SectionHeading } from "../controls";
import { ThemeGrid } from "../themeCards";
import type { TabProps } from "./types";

export function AppearanceTab({ settings, update }: TabProps) {
  return (
    <>
      <SectionHeading title="Theme" note="Applies instantly to every window." />
      <ThemeGrid value={settings.theme} onChange={(theme) => update({ theme })} />
    </>
  );
}
