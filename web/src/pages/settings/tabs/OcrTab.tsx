import { OCR_LANGUAGES } from "../../../shared/ocrLanguages";
import { toggledLanguages } from "../rules";
import { SectionHeading } from "../controls";
import type { TabProps } from "./types";

export function OcrTab({ settings, update }: TabProps) {
  const chosen = new Set(Array.isArray(settings.ocrLanguages) ? settings.ocrLanguages : []);
  return (
    <>
      <SectionHeading
        title="Recognition languages"
        note="Used when extracting text from a capture. Pick only the languages you need — each extra one slows recognition slightly. At least one stays selected."
      />
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
        {OCR_LANGUAGES.map((lang) => {
          const on = chosen.has(lang.code);
          return (
            <button
              key={lang.code}
              type="button"
              role="checkbox"
              aria-checked={on}
              data-lang={lang.code}
              onClick={() => update({ ocrLanguages: toggledLanguages(settings.ocrLanguages, lang.code) })}
              style={{
                display: "flex",
                alignItems: "center",
                gap: 10,
                padding: "8px 10px",
                borderRadius: 8,
                textAlign: "left",
                border: `1px solid ${on ? "var(--accent)" : "var(--border)"}`,
                background: on ? "var(--accent-subtle)" : "transparent",
              }}
            >
              <span
                aria-hidden="true"
                style={{
                  width: 16,
                  height: 16,
                  borderRadius: 4,
                  flexShrink: 0,
                  display: "grid",
                  placeItems: "center",
                  fontSize: 11,
                  color: "var(--text-on-accent)",
                  background: on ? "var(--accent)" : "transparent",
                  border: on ? "none" : "1px solid var(--border-strong)",
                }}
              >
                {on ? "✓" : ""}
              </span>
              <span style={{ display: "flex", flexDirection: "column" }}>
                <span style={{ fontSize: 13, fontWeight: 600 }}>{lang.name}</span>
                <span style={{ fontSize: 11, color: "var(--text-tertiary)" }}>{lang.nativeName}</span>
              </span>
            </button>
          );
        })}
      </div>
      <p style={{ fontSize: 11, color: "var(--text-tertiary)", marginTop: 12 }}>
        All language models are bundled with the app, so recognition runs fully on-device and works offline.
      </p>
    </>
  );
}
