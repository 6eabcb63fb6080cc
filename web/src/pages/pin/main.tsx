import { watchWindowShape } from "../../shell";
import { mountPage } from "../../shared/mountPage";
import { PinPage } from "./PinPage";
import "./pin.css";

// This page's theme comes from the bootstrap alone.
mountPage(PinPage);
// Without a compositing manager the window shows only the parts marked data-window-shape.
watchWindowShape();
