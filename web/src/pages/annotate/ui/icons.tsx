// The toolbar's icons: 16-pixel line drawings in the text colour.
import type { ReactNode } from "react";
import { LineIcon } from "../../../shared/components";

export function Icon({ children }: { children: ReactNode }) {
  return (
    <LineIcon strokeLinecap="round" strokeLinejoin="round">
      {children}
    </LineIcon>
  );
}

/** The two tools that make no annotation; each kind's icon is in its view (render/kinds). */
export const SELECT_ICON = <Icon><path d="M3 2l9 5-4 1.2L6.5 13z" /></Icon>;
export const CROP_ICON = <Icon><path d="M4 1v11h11M1 4h11v11" /></Icon>;

export const UndoIcon = () => <Icon><path d="M5 3L2 6l3 3M2 6h7a4 4 0 0 1 0 8H6" /></Icon>;
export const RedoIcon = () => <Icon><path d="M11 3l3 3-3 3M14 6H7a4 4 0 0 0 0 8h3" /></Icon>;
export const CopyIcon = () => <Icon><rect x="5" y="5" width="9" height="9" rx="1.5" /><path d="M11 5V3.5A1.5 1.5 0 0 0 9.5 2h-6A1.5 1.5 0 0 0 2 3.5v6A1.5 1.5 0 0 0 3.5 11H5" /></Icon>;
export const BackgroundIcon = () => <Icon><rect x="1.5" y="1.5" width="13" height="13" rx="2" /><rect x="4.5" y="4.5" width="7" height="7" rx="1" /></Icon>;
export const ExportIcon = () => <Icon><path d="M8 2v8M5 5l3-3 3 3M3 10v3h10v-3" /></Icon>;
