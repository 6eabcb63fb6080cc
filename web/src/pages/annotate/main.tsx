import { mountPage } from "../../shared/mountPage";
import { AnnotatePage } from "./AnnotatePage";
import "./annotate.css";

mountPage(AnnotatePage);
