import { mountPage } from "../../shared/mountPage";
import { OcrPage } from "./OcrPage";

mountPage(OcrPage);
