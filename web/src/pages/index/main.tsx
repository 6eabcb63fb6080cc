import { mountPage } from "../../shared/mountPage";
import { IndexPage } from "./IndexPage";
import "./index.css";

mountPage(IndexPage);
