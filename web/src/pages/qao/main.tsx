import { mountPage } from "../../shared/mountPage";
import { QaoPage } from "./QaoPage";

mountPage(QaoPage);
