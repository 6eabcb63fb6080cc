import { mountPage } from "../../shared/mountPage";
import { useTheme } from "../../shared/settings";

// Placeholder root until the page itself is built.
function IndexPage() {
  useTheme();
  return null;
}

mountPage(IndexPage);
