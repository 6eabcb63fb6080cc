import { mountPage } from "../../shared/mountPage";
import { SettingsPage } from "./SettingsPage";

mountPage(SettingsPage);
