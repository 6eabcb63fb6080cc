import { mountPage } from "../../shared/mountPage";
import { ScrollPage } from "./ScrollPage";
import "./scroll.css";

// This page's theme comes from the bootstrap alone.
mountPage(ScrollPage);
