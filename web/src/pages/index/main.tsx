import { mountPage } from "../../shared/mountPage";
import { IndexPage } from "./IndexPage";

mountPage(IndexPage);
