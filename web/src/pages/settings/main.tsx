import { mountPage } from "../../shared/mountPage";
import { SettingsPage } from "./SettingsPage";
import "./settings.css";

mountPage(SettingsPage);
