import { mountPage } from "../../shared/mountPage";
import { ScrollPage } from "./ScrollPage";

// This page's theme comes from the bootstrap alone.
mountPage(ScrollPage);
