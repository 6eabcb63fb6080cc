import { mountPage } from "../../shared/mountPage";
import { useTheme } from "../../shared/settings";

// Placeholder root until the page itself is built.
function SettingsPage() {
  useTheme();
  return null;
}

mountPage(SettingsPage);
