import type { ButtonHTMLAttributes } from "react";
import { classNames } from "./classNames";

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  bordered?: boolean;
  size?: "md" | "sm";
}

export function IconButton({ bordered = false, size = "md", className, children, ...rest }: IconButtonProps) {
  return (
    <button
      {...rest}
      className={classNames("ss-iconbtn", bordered && "ss-iconbtn--bordered", size === "sm" && "ss-iconbtn--sm", className)}
    >
      {children}
    </button>
  );
}
