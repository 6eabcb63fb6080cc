import { mountPage } from "../../shared/mountPage";
import { BackgroundPage } from "./BackgroundPage";

mountPage(BackgroundPage);
