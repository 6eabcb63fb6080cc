import { invoke } from "./ipc";

/** Ends this process and starts it again; the promise never resolves on success. */
export function restart(): Promise<never> {
  return invoke("plugin:process|restart");
}

export function exit(code = 0): Promise<never> {
  return invoke("plugin:process|exit", { code });
}
