// Checks the allowed arrows between the folders of web/src and lists every import that breaks one:
//   - only host-api/ touches window.webkit;
//   - only host-api/ itself, lib/desktop-bridge/ and test-support/ import host-api/;
//   - host-api/ imports nothing else of src/;
//   - features (components/) reach the host only through the desktop bridge's face, lib/desktop-bridge/index.
// Usage: node scripts/check-layering.mjs   (exit 1 when anything breaks a rule)
import { readdirSync, readFileSync } from "node:fs";
import { dirname, posix, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const src = resolve(dirname(fileURLToPath(import.meta.url)), "../src");
const IMPORT = /\b(?:import|export)\b[^'";]*?\bfrom\s*["']([^"']+)["']|\bimport\s*\(?\s*["']([^"']+)["']|\bvi\.mock\(\s*["']([^"']+)["']/g;
// Comments are dropped first; the guard before "//" keeps addresses such as "https://..." whole.
const COMMENT = /\/\*[\s\S]*?\*\/|(^|[^:"'`\\])\/\/.*$/gm;

const inside = (path, folder) => path === folder || path.startsWith(`${folder}/`);
const files = readdirSync(src, { recursive: true })
  .map((name) => name.split("\\").join("/"))
  .filter((name) => /\.(ts|tsx|js|jsx|mjs)$/.test(name));

const offences = [];
for (const file of files) {
  const code = readFileSync(resolve(src, file), "utf8").replace(COMMENT, "$1");
  const inHostApi = inside(file, "host-api");
  if (!inHostApi && /\bwebkit\b/.test(code)) offences.push(`src/${file}: touches window.webkit (only host-api/ may)`);
  for (const match of code.matchAll(IMPORT)) {
    const specifier = match[1] ?? match[2] ?? match[3];
    if (!specifier.startsWith(".")) continue;
    const target = posix.normalize(posix.join(posix.dirname(file), specifier)).replace(/\.(ts|tsx|js|jsx|mjs)$/, "");
    if (target.startsWith("../")) continue;
    const arrow = `src/${file}: imports ${specifier}`;
    if (inside(target, "host-api") && !inHostApi && !inside(file, "lib/desktop-bridge") && !inside(file, "test-support")) {
      offences.push(`${arrow} (only the desktop bridge may import host-api/)`);
    } else if (inHostApi && !inside(target, "host-api")) {
      offences.push(`${arrow} (host-api/ imports nothing else of src/)`);
    } else if (inside(file, "components") && inside(target, "lib/desktop-bridge") &&
               target !== "lib/desktop-bridge" && target !== "lib/desktop-bridge/index") {
      offences.push(`${arrow} (features import the desktop bridge through its index only)`);
    }
  }
}

for (const offence of offences) console.error(offence);
if (offences.length) {
  console.error(`check-layering: ${offences.length} arrow(s) that web/src does not allow`);
  process.exit(1);
}
console.log(`check-layering: ${files.length} files of web/src keep the layering`);
