import { mountPage } from "../../shared/mountPage";
import { BackgroundPage } from "./BackgroundPage";
import "./background.css";

mountPage(BackgroundPage);
