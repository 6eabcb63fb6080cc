import { mountPage } from "../../shared/mountPage";
import { RecorderPage } from "./RecorderPage";
import "./recorder.css";

// This page's theme comes from the bootstrap alone.
mountPage(RecorderPage);
