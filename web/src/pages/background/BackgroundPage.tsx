// The background composer's window: reads the capture named in the address, then shows the composer.
// A capture that cannot be had replaces the whole page with the reason.
import { useEffect, useState } from "react";
import { readImageDataUrl } from "../../shared/commands";
import { useTheme } from "../../shared/settings";
import { Composer } from "./Composer";

type Loading = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; image: HTMLImageElement };

/** The capture's path from the page address; null when the address has none. */
export function pathFromQuery(search: string): string | null {
  const path = new URLSearchParams(search).get("path");
  return path === null || path === "" ? null : path;
}

function decode(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  return new Promise((resolve, reject) => {
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Could not decode image."));
    image.src = url;
  });
}

export function BackgroundPage() {
  useTheme();
  const [loading, setLoading] = useState<Loading>({ state: "loading" });

  useEffect(() => {
    const path = pathFromQuery(window.location.search);
    if (path === null) {
      setLoading({ state: "failed", message: "No capture path provided." });
      return;
    }
    let live = true;
    readImageDataUrl(path).then(
      (url) =>
        decode(url).then(
          (image) => live && setLoading({ state: "ready", image }),
          () => live && setLoading({ state: "failed", message: "Could not decode image." }),
        ),
      (err) => live && setLoading({ state: "failed", message: err instanceof Error ? err.message : String(err) }),
    );
    return () => {
      live = false;
    };
  }, []);

  if (loading.state === "ready") return <Composer image={loading.image} />;
  return (
    <div role={loading.state === "failed" ? "alert" : "status"} className={loading.state === "failed" ? "bg-message bg-message--failed" : "bg-message"}>
      {loading.state === "failed" ? loading.message : "Loading…"}
    </div>
  );
}
