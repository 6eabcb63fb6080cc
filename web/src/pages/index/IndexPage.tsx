// The main window: header, update offer, capture history, toasts and the first-run welcome.
import { useTheme } from "../../shared/settings";
import { Header } from "./Header";
import { HistoryBrowser } from "./history/HistoryBrowser";
import { Onboarding } from "./Onboarding";
import { ToastStack } from "./toasts/ToastStack";
import { useNativeToasts } from "./toasts/nativeToasts";
import { toastStore } from "./toasts/toastStore";
import { UpdateBanner } from "./UpdateBanner";

export function IndexPage() {
  useTheme();
  useNativeToasts(toastStore);
  return (
    <div className="index-page">
      <Header />
      <UpdateBanner />
      <HistoryBrowser />
      <Onboarding />
      <ToastStack />
    </div>
  );
}
