// The one base of the pages' line icons: a drawing on a 16-unit grid, stroked in the current text colour
// and hidden from assistive technology (the button around it carries the label). A page's icon module
// passes only what differs: its size, stroke, caps or grid.
import type { ReactNode, SVGProps } from "react";

export interface LineIconProps extends Omit<SVGProps<SVGSVGElement>, "children"> {
  /** Width and height in CSS pixels. */
  size?: number;
  children: ReactNode;
}

export function LineIcon({ size = 16, children, ...rest }: LineIconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      aria-hidden="true"
      {...rest}
    >
      {children}
    </svg>
  );
}

/** The rounded variant the main window and the colour picker draw with. */
export const ROUND_STROKE = { strokeWidth: 1.6, strokeLinecap: "round", strokeLinejoin: "round" } as const;
