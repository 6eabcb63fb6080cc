import { watchWindowShape } from "../../shell";
import { mountPage } from "../../shared/mountPage";
import { ColorPickerPage } from "./ColorPickerPage";
import "./colorpicker.css";

mountPage(ColorPickerPage);
// Without a compositing manager the window shows only the parts marked data-window-shape.
watchWindowShape();
