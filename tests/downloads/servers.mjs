// The local download servers of servers.py, for Node tests: startServers()
// starts them and gives their addresses (the JSON line servers.py prints) and
// stop(); originals() gives the rows of originals.json with their bytes, and
// contentOf() the bytes a file is served with. See servers.py for what each
// server accepts and how to read what it received.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";

const here = new URL(".", import.meta.url);
const script = new URL("servers.py", here).pathname;

// Waits at most timeoutMs for the first line; stop() closes the servers'
// standard input, which ends them, and kills them if they outlive it.
export async function startServers({ timeoutMs = 60000 } = {}) {
  const child = spawn("/usr/bin/python3", [script], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = once(child, "exit");
  const lines = createInterface({ input: child.stdout });
  let timer;
  try {
    const first = await Promise.race([
      once(lines, "line").then(([line]) => line),
      exited.then(([code]) => Promise.reject(new Error(`servers.py ended (${code}) before printing its addresses`))),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("servers.py printed no addresses in time")), timeoutMs);
      }),
    ]);
    const addresses = JSON.parse(first);
    async function stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.stdin.end();
      const kill = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(kill);
    }
    return { ...addresses, stop };
  } catch (error) {
    child.kill("SIGKILL");
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

// The bytes of an original from originals.json: ASCII as written, \xHH for
// any other byte, the placeholders filled in from the servers' addresses.
function originalBytes(text, addresses) {
  for (const name of ["gbk", "utf8", "referer", "ftp"]) {
    text = text.replaceAll(`{${name}_quoted}`, encodeURIComponent(addresses[name]));
    text = text.replaceAll(`{${name}}`, addresses[name]);
  }
  const bytes = [];
  for (let i = 0; i < text.length; ) {
    if (text.startsWith("\\x", i)) {
      bytes.push(parseInt(text.slice(i + 2, i + 4), 16));
      i += 4;
    } else {
      bytes.push(text.charCodeAt(i));
      i += 1;
    }
  }
  return Buffer.from(bytes);
}

export function originals(addresses) {
  const rows = JSON.parse(readFileSync(new URL("originals.json", here), "utf8"));
  return rows.map((row) => ({ ...row, bytes: originalBytes(row.original, addresses) }));
}

export function contentOf(id) {
  return Buffer.from(`${id}\n` + `${id} ${"-".repeat(60)}\n`.repeat(64));
}
