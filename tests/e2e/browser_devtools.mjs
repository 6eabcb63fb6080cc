// Starts a browser with its DevTools protocol on a pipe and runs page scripts for a test script.
//
//   node browser_devtools.mjs <command fifo> <reply file> <browser> [browser arguments...]
//
// Every line written to the fifo is "<id> <expression>"; the expression is evaluated in the page (awaited
// when it is a promise) and "<id> <value as JSON>" is appended to the reply file ("<id> !<error>" when it
// throws). The browser runs as started, with no automation switches; it is ended when the fifo closes.
import { spawn } from "node:child_process";
import fs from "node:fs";
import readline from "node:readline";

const [fifo, replies, browser, ...args] = process.argv.slice(2);
const child = spawn(browser, ["--remote-debugging-pipe", ...args], {
  stdio: ["ignore", "inherit", "inherit", "pipe", "pipe"],
});
const toBrowser = child.stdio[3];
const fromBrowser = child.stdio[4];
child.on("exit", (code) => {
  console.error(`browser ended (${code})`);
  process.exit(1);
});

let nextId = 0;
const pending = new Map();
let buffer = "";
fromBrowser.setEncoding("utf8");
fromBrowser.on("data", (chunk) => {
  buffer += chunk;
  for (let end = buffer.indexOf("\0"); end >= 0; end = buffer.indexOf("\0")) {
    const message = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    const resolve = pending.get(message.id);
    if (resolve) {
      pending.delete(message.id);
      resolve(message);
    }
  }
});

function send(method, params = {}, sessionId = undefined) {
  return new Promise((resolve) => {
    const id = ++nextId;
    pending.set(id, resolve);
    toBrowser.write(JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params }) + "\0");
  });
}

async function pageSession() {
  for (;;) {
    const { result } = await send("Target.getTargets");
    const page = result?.targetInfos?.find((t) => t.type === "page");
    if (page) {
      const attached = await send("Target.attachToTarget", { targetId: page.targetId, flatten: true });
      if (attached.result?.sessionId) return attached.result.sessionId;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

const session = await pageSession();
const lines = readline.createInterface({ input: fs.createReadStream(fifo) });
for await (const line of lines) {
  const space = line.indexOf(" ");
  const id = line.slice(0, space);
  const reply = await send(
    "Runtime.evaluate",
    { expression: line.slice(space + 1), awaitPromise: true, returnByValue: true },
    session,
  );
  const value = reply.error
    ? `!${reply.error.message}`
    : reply.result.exceptionDetails
      ? `!${reply.result.exceptionDetails.exception?.description ?? reply.result.exceptionDetails.text}`
      : JSON.stringify(reply.result.result.value ?? null);
  fs.appendFileSync(replies, `${id} ${value}\n`);
}
child.kill("SIGTERM");
process.exit(0);
