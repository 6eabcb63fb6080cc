import { watchWindowShape } from "../../shell";
import { mountPage } from "../../shared/mountPage";
import { ScrollPage } from "./ScrollPage";
import "./scroll.css";

// This page's theme comes from the bootstrap alone.
mountPage(ScrollPage);
// Without a compositing manager the window shows only the parts marked data-window-shape.
watchWindowShape();
