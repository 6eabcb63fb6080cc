import { AnimatePresence, motion } from "framer-motion";
import type { CSSProperties } from "react";
import { toastStore, useToasts, type ToastKind } from "./toastStore";

const EDGE: Record<ToastKind, string> = {
  error: "var(--danger)",
  success: "var(--success)",
  info: "var(--accent)",
};

const stackStyle: CSSProperties = {
  position: "fixed",
  left: "50%",
  bottom: 16,
  transform: "translateX(-50%)",
  zIndex: 1000,
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  gap: 8,
  pointerEvents: "none",
};

const toastStyle: CSSProperties = {
  maxWidth: 380,
  padding: "9px 14px",
  borderRadius: 10,
  background: "var(--bg-toolbar)",
  backdropFilter: "blur(20px)",
  WebkitBackdropFilter: "blur(20px)",
  color: "var(--text-on-dark)",
  fontSize: 12.5,
  fontWeight: 500,
  boxShadow: "var(--shadow-lg)",
  pointerEvents: "auto",
  cursor: "pointer",
  textAlign: "left",
};

/** The toasts, newest at the bottom; a click removes one at once. */
export function ToastStack() {
  const toasts = useToasts((s) => s.toasts);
  return (
    <div style={stackStyle} aria-live="polite">
      <AnimatePresence initial={false}>
        {toasts.map((toast) => (
          <motion.button
            key={toast.id}
            type="button"
            role={toast.kind === "error" ? "alert" : "status"}
            data-kind={toast.kind}
            className="toast"
            layout
            initial={{ opacity: 0, y: 12, scale: 0.96 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: 8, scale: 0.96 }}
            transition={{ type: "spring", stiffness: 420, damping: 32 }}
            style={{ ...toastStyle, borderLeft: `3px solid ${EDGE[toast.kind]}` }}
            onClick={() => toastStore.getState().dismiss(toast.id)}
          >
            {toast.message}
          </motion.button>
        ))}
      </AnimatePresence>
    </div>
  );
}
