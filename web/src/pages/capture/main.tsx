import { mountPage } from "../../shared/mountPage";

// Placeholder root until the page itself is built; this page's theme comes from the bootstrap alone.
function CapturePage() {
  return null;
}

mountPage(CapturePage);
