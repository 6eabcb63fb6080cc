import { watchWindowShape } from "../../shell";
import { mountPage } from "../../shared/mountPage";
import { QaoPage } from "./QaoPage";
import "./qao.css";

mountPage(QaoPage);
// Without a compositing manager the window shows only the parts marked data-window-shape.
watchWindowShape();
