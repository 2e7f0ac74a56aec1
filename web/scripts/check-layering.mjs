// Checks the allowed arrows between the folders of web/src and lists every import that breaks one:
//   - only host-api/ touches window.webkit;
//   - only host-api/ itself, lib/desktop-bridge/ and test-support/ import host-api/;
//   - host-api/ imports nothing else of src/;
//   - features (components/) reach the host only through the desktop bridge's face, lib/desktop-bridge/index;
//   - no file reaches itself again through its imports: no circle, counting type-only and lazy imports.
// Usage: node scripts/check-layering.mjs [source folder, web/src by default]   (exit 1 when anything breaks a rule)
import { readdirSync, readFileSync } from "node:fs";
import { dirname, posix, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const src = resolve(process.argv[2] ?? resolve(dirname(fileURLToPath(import.meta.url)), "../src"));
const IMPORT = /\b(?:import|export)\b[^'";]*?\bfrom\s*["']([^"']+)["']|\bimport\s*\(?\s*["']([^"']+)["']|\bvi\.mock\(\s*["']([^"']+)["']/g;
// Comments are dropped first; the guard before "//" keeps addresses such as "https://..." whole.
const COMMENT = /\/\*[\s\S]*?\*\/|(^|[^:"'`\\])\/\/.*$/gm;

const inside = (path, folder) => path === folder || path.startsWith(`${folder}/`);
const files = readdirSync(src, { recursive: true })
  .map((name) => name.split("\\").join("/"))
  .filter((name) => /\.(ts|tsx|js|jsx|mjs)$/.test(name));

const known = new Set(files);
// The file an import names: the path itself, with an extension, or the folder's index.
const fileOf = (target) =>
  ["", ".ts", ".tsx", ".js", ".jsx", ".mjs", "/index.ts", "/index.tsx", "/index.js"].map((end) => target + end).find((name) => known.has(name));

const offences = [];
const imports = new Map(files.map((file) => [file, new Set()]));
for (const file of files) {
  const code = readFileSync(resolve(src, file), "utf8").replace(COMMENT, "$1");
  const inHostApi = inside(file, "host-api");
  if (!inHostApi && /\bwebkit\b/.test(code)) offences.push(`src/${file}: touches window.webkit (only host-api/ may)`);
  for (const match of code.matchAll(IMPORT)) {
    const specifier = match[1] ?? match[2] ?? match[3];
    if (!specifier.startsWith(".")) continue;
    const path = posix.normalize(posix.join(posix.dirname(file), specifier));
    const target = path.replace(/\.(ts|tsx|js|jsx|mjs)$/, "");
    if (target.startsWith("../")) continue;
    const imported = fileOf(path);
    if (imported) imports.get(file).add(imported);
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

// Each circle once, as the chain of files that closes it (a depth-first walk that meets a file still on its path).
const state = new Map();
const path = [];
const walk = (file) => {
  state.set(file, "open");
  path.push(file);
  for (const next of [...imports.get(file)].sort()) {
    if (state.get(next) === "open") {
      const circle = [...path.slice(path.indexOf(next)), next].map((name) => `src/${name}`);
      offences.push(`${circle.join(" -> ")} (a circle of imports)`);
    } else if (!state.has(next)) walk(next);
  }
  path.pop();
  state.set(file, "done");
};
for (const file of [...files].sort()) if (!state.has(file)) walk(file);

for (const offence of offences) console.error(offence);
if (offences.length) {
  console.error(`check-layering: ${offences.length} arrow(s) or circle(s) that web/src does not allow`);
  process.exit(1);
}
console.log(`check-layering: ${files.length} files of web/src keep the layering`);
