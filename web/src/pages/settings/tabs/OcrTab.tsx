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
      <div className="settings-langs">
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
              className="settings-lang"
            >
              <span aria-hidden="true" className="settings-lang__box">
                {on ? "✓" : ""}
              </span>
              <span className="settings-lang__names">
                <span className="settings-lang__name">{lang.name}</span>
                <span className="settings-lang__native">{lang.nativeName}</span>
              </span>
            </button>
          );
        })}
      </div>
      <p className="settings-footnote">
        All language models are bundled with the app, so recognition runs fully on-device and works offline.
      </p>
    </>
  );
}
