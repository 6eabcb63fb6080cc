// The toolbar's icons: 16-pixel line drawings in the text colour.
import type { ReactNode } from "react";
import { LineIcon } from "../../../shared/components";
import type { ToolId } from "../doc/types";

function Icon({ children }: { children: ReactNode }) {
  return (
    <LineIcon strokeLinecap="round" strokeLinejoin="round">
      {children}
    </LineIcon>
  );
}

export const TOOL_ICONS: Record<ToolId, ReactNode> = {
  select: <Icon><path d="M3 2l9 5-4 1.2L6.5 13z" /></Icon>,
  crop: <Icon><path d="M4 1v11h11M1 4h11v11" /></Icon>,
  arrow: <Icon><path d="M3 13L13 3M7 3h6v6" /></Icon>,
  rect: <Icon><rect x="2.5" y="3.5" width="11" height="9" rx="1" /></Icon>,
  ellipse: <Icon><ellipse cx="8" cy="8" rx="6" ry="4.5" /></Icon>,
  line: <Icon><path d="M3 13L13 3" /></Icon>,
  ruler: <Icon><path d="M2 11L11 2l3 3-9 9zM5 8l1.5 1.5M7 6l1.5 1.5M9 4l1.5 1.5" /></Icon>,
  pencil: <Icon><path d="M2 14l1-4 8-8 3 3-8 8zM9.5 3.5l3 3" /></Icon>,
  text: <Icon><path d="M3 3h10M8 3v10M6 13h4" /></Icon>,
  highlighter: <Icon><path d="M3 13h4M5 11l-1-3 6-6 3 3-6 6z" /></Icon>,
  blur: <Icon><circle cx="8" cy="8" r="5.5" strokeDasharray="2 2" /></Icon>,
  pixelate: <Icon><path d="M2 2h4v4H2zM10 2h4v4h-4zM6 6h4v4H6zM2 10h4v4H2zM10 10h4v4h-4z" /></Icon>,
  spotlight: <Icon><circle cx="8" cy="8" r="3" /><path d="M8 1v2M8 13v2M1 8h2M13 8h2" /></Icon>,
  counter: <Icon><circle cx="8" cy="8" r="6" /><path d="M7 5.5l1.5-1v7" /></Icon>,
};

export const UndoIcon = () => <Icon><path d="M5 3L2 6l3 3M2 6h7a4 4 0 0 1 0 8H6" /></Icon>;
export const RedoIcon = () => <Icon><path d="M11 3l3 3-3 3M14 6H7a4 4 0 0 0 0 8h3" /></Icon>;
export const CopyIcon = () => <Icon><rect x="5" y="5" width="9" height="9" rx="1.5" /><path d="M11 5V3.5A1.5 1.5 0 0 0 9.5 2h-6A1.5 1.5 0 0 0 2 3.5v6A1.5 1.5 0 0 0 3.5 11H5" /></Icon>;
export const BackgroundIcon = () => <Icon><rect x="1.5" y="1.5" width="13" height="13" rx="2" /><rect x="4.5" y="4.5" width="7" height="7" rx="1" /></Icon>;
export const ExportIcon = () => <Icon><path d="M8 2v8M5 5l3-3 3 3M3 10v3h10v-3" /></Icon>;
