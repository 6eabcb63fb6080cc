import { AnimatePresence, motion } from "framer-motion";
import { toastStore, useToasts, type ToastKind } from "./toastStore";

const EDGE: Record<ToastKind, string> = {
  error: "var(--danger)",
  success: "var(--success)",
  info: "var(--accent)",
};

/** The toasts, newest at the bottom; a click removes one at once. */
export function ToastStack() {
  const toasts = useToasts((s) => s.toasts);
  return (
    <div className="index-toasts" aria-live="polite">
      <AnimatePresence initial={false}>
        {toasts.map((toast) => (
          <motion.button
            key={toast.id}
            type="button"
            role={toast.kind === "error" ? "alert" : "status"}
            data-kind={toast.kind}
            className="toast index-toast"
            layout
            initial={{ opacity: 0, y: 12, scale: 0.96 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: 8, scale: 0.96 }}
            transition={{ type: "spring", stiffness: 420, damping: 32 }}
            style={{ borderLeft: `3px solid ${EDGE[toast.kind]}` }}
            onClick={() => toastStore.getState().dismiss(toast.id)}
          >
            {toast.message}
          </motion.button>
        ))}
      </AnimatePresence>
    </div>
  );
}
