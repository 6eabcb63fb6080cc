import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
// Every page mounts through here, so the shared sheets come before the page's own (imported after this module).
import "./styles/theme.css";
import "./styles/components.css";

/** Renders a page's root component into the document's element "root". */
export function mountPage(Page: ComponentType): void {
  const container = document.getElementById("root");
  if (!container) throw new Error("mount failed: the document has no element with id \"root\"");
  createRoot(container).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
