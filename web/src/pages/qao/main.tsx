import { mountPage } from "../../shared/mountPage";
import { QaoPage } from "./QaoPage";
import "./qao.css";

mountPage(QaoPage);
