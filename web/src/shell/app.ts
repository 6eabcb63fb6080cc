import { invoke } from "./ipc";

export function getVersion(): Promise<string> {
  return invoke("plugin:app|version");
}

export function getName(): Promise<string> {
  return invoke("plugin:app|name");
}
