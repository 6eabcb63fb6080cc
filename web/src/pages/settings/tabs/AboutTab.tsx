import { useEffect, useState } from "react";
import { app, process, updater } from "../../../shell";
import { Button } from "../../../shared/components";
import { Row } from "../controls";
import { AppMark } from "../themeCards";

export type UpdateState =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "current" }
  | { phase: "available"; update: updater.Update }
  | { phase: "installing"; update: updater.Update }
  | { phase: "error"; error: string };

export function updateStatusText(state: UpdateState): string {
  switch (state.phase) {
    case "checking":
      return "Checking…";
    case "current":
      return "You're up to date";
    case "available":
      return `Version ${state.update.version} available`;
    case "installing":
      return "Downloading…";
    case "error":
      return "Check failed";
    default:
      return "";
  }
}

export function AboutTab() {
  const [version, setVersion] = useState("…");
  const [state, setState] = useState<UpdateState>({ phase: "idle" });

  useEffect(() => {
    let mounted = true;
    app.getVersion().then(
      (v) => mounted && setVersion(v),
      () => mounted && setVersion("?"),
    );
    return () => {
      mounted = false;
    };
  }, []);

  const busy = state.phase === "checking" || state.phase === "installing";
  const act = async () => {
    if (state.phase === "available") {
      const offered = state.update;
      setState({ phase: "installing", update: offered });
      try {
        await offered.downloadAndInstall();
        await process.restart();
      } catch (err) {
        setState({ phase: "error", error: String(err) });
      }
      return;
    }
    setState({ phase: "checking" });
    try {
      const offered = await updater.check();
      setState(offered ? { phase: "available", update: offered } : { phase: "current" });
    } catch (err) {
      setState({ phase: "error", error: String(err) });
    }
  };
  const offered = state.phase === "available" || state.phase === "installing" ? state.update : null;
  const notes = offered && offered.notes.trim() !== "" ? offered.notes : null;

  return (
    <>
      <div style={{ display: "flex", alignItems: "center", gap: 14, marginBottom: 18 }}>
        <AppMark size={56} />
        <div>
          <div style={{ fontSize: 17, fontWeight: 700 }}>Morvane</div>
          <div data-testid="app-version" style={{ fontSize: 12, color: "var(--text-secondary)" }}>
            Version {version}
          </div>
        </div>
      </div>
      <Row label="Updates" hint="Signed builds are published on the project's public code-hosting page.">
        <span data-testid="update-status" style={{ fontSize: 12, color: "var(--text-secondary)" }}>
          {updateStatusText(state)}
        </span>
        <Button variant="primary" size="sm" disabled={busy} onClick={act}>
          {busy ? "Working…" : state.phase === "available" ? "Install & restart" : "Check for updates"}
        </Button>
      </Row>
      {state.phase === "error" && (
        <div data-testid="update-error" style={{ color: "var(--danger)", fontSize: 11.5, overflowWrap: "anywhere", marginTop: 6 }}>
          {state.error}
        </div>
      )}
      {notes !== null && (
        <div style={{ marginTop: 12, border: "1px solid var(--border)", borderRadius: 8, padding: "10px 12px" }}>
          <div style={{ fontSize: 11, fontWeight: 700, letterSpacing: ".04em", color: "var(--text-secondary)", marginBottom: 6 }}>WHAT'S NEW</div>
          {/* Release notes come from the network: plain text only. */}
          <div data-testid="release-notes" style={{ whiteSpace: "pre-wrap", maxHeight: 200, overflowY: "auto", fontSize: 12 }}>
            {notes}
          </div>
        </div>
      )}
      <p style={{ fontSize: 11, color: "var(--text-tertiary)", marginTop: 18 }}>
        Morvane runs fully on-device — captures never leave your computer. Updates are cryptographically signed and install in the background.
      </p>
    </>
  );
}
