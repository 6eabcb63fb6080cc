import { mountPage } from "../../shared/mountPage";
import { PinPage } from "./PinPage";
import "./pin.css";

// This page's theme comes from the bootstrap alone.
mountPage(PinPage);
