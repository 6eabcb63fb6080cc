import { mountPage } from "../../shared/mountPage";
import { RecorderPage } from "./RecorderPage";

// This page's theme comes from the bootstrap alone.
mountPage(RecorderPage);
