import { mountPage } from "../../shared/mountPage";
import { ColorPickerPage } from "./ColorPickerPage";
import "./colorpicker.css";

mountPage(ColorPickerPage);
