import { act } from "react";
import { createRoot } from "react-dom/client";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Button, CopyFlash, IconButton } from "../../src/shared/components";

function classesOf(markup: string): string {
  return /class="([^"]*)"/.exec(markup)?.[1] ?? "";
}

describe("Button and IconButton", () => {
  it.each([
    [<Button>Go</Button>, "ss-btn ss-btn--secondary"],
    [<Button variant="primary" size="sm" className="wide">Go</Button>, "ss-btn ss-btn--primary ss-btn--sm wide"],
    [<Button variant="danger-ghost">Go</Button>, "ss-btn ss-btn--danger-ghost"],
    [<IconButton>x</IconButton>, "ss-iconbtn"],
    [<IconButton bordered size="sm" className="close">x</IconButton>, "ss-iconbtn ss-iconbtn--bordered ss-iconbtn--sm close"],
  ])("%#: classes %s", (element, classes) => {
    expect(classesOf(renderToStaticMarkup(element))).toBe(classes);
  });

  it("passes other properties to the button element", () => {
    const markup = renderToStaticMarkup(
      <Button disabled title="Install" aria-label="Install update" data-x="1">
        Install
      </Button>,
    );
    expect(markup).toBe(
      '<button disabled="" title="Install" aria-label="Install update" data-x="1" class="ss-btn ss-btn--secondary">Install</button>',
    );
  });
});

describe("CopyFlash", () => {
  it("shows nothing at 0, then a new flash layer for each increment", () => {
    const container = document.createElement("div");
    const root = createRoot(container);
    act(() => root.render(<CopyFlash trigger={0} />));
    expect(container.innerHTML).toBe("");

    act(() => root.render(<CopyFlash trigger={1} />));
    const first = container.firstElementChild as HTMLElement;
    expect(first.getAttribute("aria-hidden")).toBe("true");
    expect(first.className).toBe("ss-copy-flash");
    expect(first.style.zIndex).toBe("30");

    act(() => root.render(<CopyFlash trigger={2} zIndex={5} />));
    const second = container.firstElementChild as HTMLElement;
    expect(second).not.toBe(first); // a new element replays the animation
    expect(second.style.zIndex).toBe("5");
    act(() => root.unmount());
  });
});
