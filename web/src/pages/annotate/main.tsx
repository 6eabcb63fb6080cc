import { mountPage } from "../../shared/mountPage";
import { AnnotatePage } from "./AnnotatePage";

mountPage(AnnotatePage);
