import { mountPage } from "../../shared/mountPage";
import { ColorPickerPage } from "./ColorPickerPage";

mountPage(ColorPickerPage);
