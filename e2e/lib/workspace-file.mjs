// The workspace database file as it lies on disk, read by the tests: its key taken from the Secret Service that
// the window stored it in (the throw-away keyring of run-with-keyring.sh), then every page of the file and every
// frame of its write-ahead log decrypted as SQLCipher writes them under the host's raw 256-bit keys: pages of
// 4,096 bytes, each AES-256-CBC under the key and the 16-byte IV kept after its data (then 64 bytes of HMAC); the
// file's first 16 bytes are its salt, so the first page's data starts after them. A log frame is a 24-byte header
// and one such page.
import { execFileSync } from "node:child_process";
import { createDecipheriv } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";

const PAGE = 4096;
const RESERVE = 80;
const SALT = 16;
const LOG_HEADER = 32;
const FRAME_HEADER = 24;

/** The workspace's database key, as hex text, from the Secret Service entry of the workspace's identity. */
export function workspaceKey(workspace) {
  const { workspaceUuid } = JSON.parse(readFileSync(path.join(workspace, ".ombra-workspace.json"), "utf8"));
  const key = execFileSync("secret-tool", ["lookup", "service", "Tessaron Workstation", "account", `workspace-db-${workspaceUuid}`], {
    encoding: "utf8",
  }).trim();
  if (!/^[0-9a-f]{64}$/i.test(key)) throw new Error("the workspace key in the Secret Service is not 32 bytes of hex");
  return Buffer.from(key, "hex");
}

function decryptedPage(page, key, first) {
  const start = first ? SALT : 0;
  const end = PAGE - RESERVE;
  const decipher = createDecipheriv("aes-256-cbc", key, page.subarray(end, end + 16));
  decipher.setAutoPadding(false);
  return Buffer.concat([decipher.update(page.subarray(start, end)), decipher.final()]);
}

/** The plaintext of every page of the workspace's database file and of its log, one after another. */
export function decryptedWorkspace(workspace, key = workspaceKey(workspace)) {
  const database = path.join(workspace, "ombra_matter.db");
  const pages = [];
  const file = readFileSync(database);
  for (let at = 0; at + PAGE <= file.length; at += PAGE) pages.push(decryptedPage(file.subarray(at, at + PAGE), key, at === 0));
  const log = existsSync(`${database}-wal`) ? readFileSync(`${database}-wal`) : Buffer.alloc(0);
  for (let at = LOG_HEADER; at + FRAME_HEADER + PAGE <= log.length; at += FRAME_HEADER + PAGE) {
    const first = log.readUInt32BE(at) === 1;
    pages.push(decryptedPage(log.subarray(at + FRAME_HEADER, at + FRAME_HEADER + PAGE), key, first));
  }
  return Buffer.concat(pages);
}
