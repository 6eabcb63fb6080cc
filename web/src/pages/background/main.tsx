import { mountPage } from "../../shared/mountPage";
import { useTheme } from "../../shared/settings";

// Placeholder root until the page itself is built.
function BackgroundPage() {
  useTheme();
  return null;
}

mountPage(BackgroundPage);
