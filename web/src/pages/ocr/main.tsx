import { mountPage } from "../../shared/mountPage";
import { OcrPage } from "./OcrPage";
import "./ocr.css";

mountPage(OcrPage);
