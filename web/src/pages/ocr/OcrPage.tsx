// The OCR window: the pending crop is recognised on the device with the user's languages; the text can be
// edited and copied. Every change of the image or the languages starts a new recognition.
//
// The window made ahead ("?standby=1") is kept: it waits hidden, drawn once off the screen (a rehearsal of a
// recognition's looks, then empty). When an
// OCR capture's overlays come up ("ocr-capture" true) it creates the worker of the coming recognition, which
// loads the core and the languages while the user selects, and ends it if the capture goes without a crop
// ("ocr-capture" false). Each OCR capture hands it the crop ("ocr-image"); when the user closes it, it goes
// back to standby ("window-standby") instead.
import { useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { canReportStandby, clipboard, getCurrentWindow, listen, reportStandbyDrawn } from "../../shell";
import { getOcrImage } from "../../shared/commands";
import { Button } from "../../shared/components";
import { normalizeLanguages } from "../../shared/ocrLanguages";
import { loadSettings, saveOcrLanguages, useTheme } from "../../shared/settings";
import { prepareWorker, recognize, type PreparedWorker } from "./engine";
import { LanguagePicker } from "./LanguagePicker";

export type OcrStatus = "loading" | "recognizing" | "done" | "error";

const COPIED_MS = 1200;
const IMAGE_EVENT = "ocr-image";
const CAPTURE_EVENT = "ocr-capture";
const STANDBY_EVENT = "window-standby";
// The rehearsal's crop (one pixel) and text: more lines than the box holds, as a recognised paragraph has.
const REHEARSAL_IMAGE =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
const REHEARSAL_TEXT = Array.from({ length: 40 }, () => "Sphinx of black quartz, judge my vow: 0123456789.").join("\n");
type Rehearsal = "recognizing" | "done" | null;

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function OcrPage() {
  useTheme();
  const kept = useMemo(() => new URLSearchParams(window.location.search).get("standby") === "1" && canReportStandby(), []);
  const [image, setImage] = useState<string | null>(null);
  const [languages, setLanguages] = useState<string[] | null>(null);
  // Counts the crops handed over: the same crop handed again is recognised again.
  const [handed, setHanded] = useState(0);
  const [text, setText] = useState("");
  const [confidence, setConfidence] = useState<number | null>(null);
  const [foundNothing, setFoundNothing] = useState(false);
  const [progress, setProgress] = useState(0);
  const [status, setStatus] = useState<OcrStatus>("loading");
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(false);
  // The window made ahead first draws, off the screen, a recognition's two looks (a crop in progress, then
  // its text), then its empty page. Without a GPU the web process composites its frames through a software
  // GL that compiles a program for each new kind of drawing the first time it meets it: the first
  // recognised text after start otherwise waited some hundreds of milliseconds for it after the page's frame.
  const [rehearsal, setRehearsal] = useState<Rehearsal>(kept ? "recognizing" : null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // The kept window's worker for its next recognition, made when an OCR capture starts.
  const prepared = useRef<PreparedWorker | null>(null);

  useEffect(() => {
    let live = true;
    let ticket = 0;
    const load = (quietWhenNone: boolean) => {
      const mine = ++ticket;
      Promise.all([getOcrImage(), loadSettings()]).then(
        ([crop, settings]) => {
          if (!live || mine !== ticket) return;
          setImage(crop);
          setLanguages(normalizeLanguages(settings.ocrLanguages));
          setHanded((n) => n + 1);
        },
        (err) => {
          if (!live || mine !== ticket || quietWhenNone) return;
          setError(errorText(err));
          setStatus("error");
        },
      );
    };
    if (!kept) {
      load(false);
      return () => {
        live = false;
      };
    }
    // Made ahead: a crop already pending (a capture made while the page was still loading) is taken at
    // once. No worker is made now: loaded, it holds some 100 MB of the web process, which a user who never
    // recognises text would pay all day; it is made when an OCR capture starts.
    load(true);
    // Counts the capture events: settings read for an earlier one make no worker.
    let captures = 0;
    const capture = ({ payload: open }: { payload: unknown }) => {
      const mine = ++captures;
      if (open !== true) {
        prepared.current?.dispose();
        prepared.current = null;
        return;
      }
      if (prepared.current !== null) return;
      loadSettings().then(
        (settings) => {
          if (live && mine === captures && prepared.current === null)
            prepared.current = prepareWorker(normalizeLanguages(settings.ocrLanguages));
        },
        (err) => console.error(`reading the OCR languages failed: ${errorText(err)}`),
      );
    };
    const standby = () => {
      ticket++;
      flushSync(() => {
        setImage(null);
        setText("");
        setConfidence(null);
        setFoundNothing(false);
        setProgress(0);
        setError("");
        setStatus("loading");
      });
      reportStandbyDrawn();
    };
    const subscriptions = [
      listen(IMAGE_EVENT, () => {
        captures++;
        load(false);
      }),
      listen(STANDBY_EVENT, standby),
      listen(CAPTURE_EVENT, capture),
    ];
    // Each look's frame, and the next, by which it has been handed to the window; then the empty page.
    const shown = (look: Rehearsal) =>
      new Promise<void>((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            if (live) flushSync(() => setRehearsal(look));
            resolve();
          }),
        ),
      );
    const rehearsed = shown("done").then(() => shown(null));
    Promise.all(subscriptions).then(
      () => {
        getCurrentWindow()
          .reportStandby()
          .catch((err) => console.error(`standby report failed: ${errorText(err)}`));
        rehearsed.then(reportStandbyDrawn);
      },
      () => rehearsed.then(reportStandbyDrawn),
    );
    return () => {
      live = false;
      subscriptions.forEach((s) => s.then((off) => off()));
    };
  }, [kept]);

  useEffect(() => {
    if (image === null || languages === null) return;
    // Cleared when the inputs change again: this run's progress and result are then dropped.
    let current = true;
    setStatus("recognizing");
    setProgress(0);
    const worker = prepared.current;
    prepared.current = null;
    recognize(image, languages, (p) => {
      if (current) setProgress(p);
    }, worker)
      .then(
        (result) => {
          if (!current) return;
          const trimmed = result.text.trim();
          setText(trimmed);
          setFoundNothing(trimmed === "");
          setConfidence(result.confidence);
          setStatus("done");
        },
        (err) => {
          if (!current) return;
          setError(errorText(err));
          setStatus("error");
        },
      );
    return () => {
      current = false;
    };
  }, [image, languages, handed]);

  useEffect(
    () => () => {
      prepared.current?.dispose();
      prepared.current = null;
    },
    [],
  );

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const changeLanguages = (chosen: string[]) => {
    const list = normalizeLanguages(chosen);
    setLanguages(list);
    saveOcrLanguages(list).catch((err) => console.error(`saving the OCR languages failed: ${errorText(err)}`));
  };

  const copy = () => {
    clipboard.writeText(text).then(
      () => {
        setCopied(true);
        clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (err) => console.error(`copying the text failed: ${errorText(err)}`),
    );
  };

  // What the page shows: a rehearsal's look while no crop has come.
  const look = image === null ? rehearsal : null;
  const shownStatus = look ?? status;
  const shownText = look === "done" ? REHEARSAL_TEXT : text;
  const shownImage = look !== null ? REHEARSAL_IMAGE : image;
  const shownConfidence = look === "done" ? 90 : confidence;

  return (
    <div className="ocr-page">
      <header className="ocr-header">
        <div className="ocr-header__titles">
          <h1 className="ocr-header__title">Text Recognition</h1>
          <p className="ocr-header__note">Processed on-device. Nothing leaves your computer.</p>
        </div>
        {languages !== null && (
          <LanguagePicker languages={languages} disabled={shownStatus === "recognizing"} onChange={changeLanguages} />
        )}
      </header>

      {shownImage !== null && <img className="ocr-source" src={shownImage} alt="OCR source" />}

      {shownStatus === "recognizing" && (
        <div className="ocr-progress" data-testid="ocr-progress">
          <div className="ocr-progress__track">
            <div className="ocr-progress__fill" style={{ width: `${Math.round(progress * 100)}%` }} />
          </div>
          <p className="ocr-progress__label">Recognizing…</p>
        </div>
      )}
      {status === "error" && (
        <p className="ocr-error" role="alert">
          {error}
        </p>
      )}

      <textarea
        className="ocr-text"
        aria-label="Recognized text"
        spellCheck={false}
        value={shownText}
        placeholder={status === "done" && foundNothing ? "(no text found)" : undefined}
        onChange={(e) => setText(e.target.value)}
      />

      <footer className="ocr-footer">
        <span className="ocr-footer__confidence" data-testid="ocr-confidence">
          {shownConfidence !== null ? `Confidence: ${Math.round(shownConfidence)}%` : ""}
        </span>
        <Button
          variant="primary"
          size="sm"
          className={copied ? "ocr-copy--copied" : undefined}
          disabled={shownText === ""}
          onClick={copy}
        >
          {copied ? "Copied ✓" : "Copy text"}
        </Button>
      </footer>
    </div>
  );
}
