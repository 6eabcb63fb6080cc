import { watchWindowShape } from "../../shell";
import { mountPage } from "../../shared/mountPage";
import { RecorderPage } from "./RecorderPage";
import "./recorder.css";

// This page's theme comes from the bootstrap alone.
mountPage(RecorderPage);
// Without a compositing manager the window shows only the parts marked data-window-shape.
watchWindowShape();
