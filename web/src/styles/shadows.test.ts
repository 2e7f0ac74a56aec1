// Every shadow of the interface blurs by 4px or more, or not at all: painted without a GPU, WebKit blurs a smaller
// one pixel by pixel at every repaint, and a window's worth of such buttons made each repaint of it a long frame.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const sheets: Record<string, string> = Object.fromEntries(
  readdirSync(source, { recursive: true, encoding: "utf8" })
    .filter((file) => file.endsWith(".css"))
    .map((file) => [file, readFileSync(path.join(source, file), "utf8")]),
);

/** Splits at the separator outside parentheses. */
function split(text: string, separator: RegExp): string[] {
  const parts: string[] = [];
  let depth = 0;
  let part = "";
  for (const char of text) {
    if (char === "(") depth += 1;
    if (char === ")") depth -= 1;
    if (depth === 0 && separator.test(char)) {
      if (part.trim()) parts.push(part.trim());
      part = "";
    } else part += char;
  }
  if (part.trim()) parts.push(part.trim());
  return parts;
}

/** The blur radius of each shadow of a box-shadow value, in px (0 when not given); null for a shadow read from a variable. */
function blursOf(value: string): (number | null)[] {
  if (value.trim() === "none") return [];
  return split(value, /,/).map((shadow) => {
    const words = split(shadow, /\s/);
    if (words.length === 1 && words[0].startsWith("var(")) return null;
    const lengths = words.filter((word) => /^-?\d*\.?\d+(px)?$/.test(word));
    return lengths.length >= 3 ? parseFloat(lengths[2]) : 0;
  });
}

/** Every shadow declaration of the sheets: box-shadow and text-shadow, and the shadow variables. */
function shadowDeclarations(): { where: string; value: string }[] {
  const found: { where: string; value: string }[] = [];
  for (const [file, text] of Object.entries(sheets)) {
    const css = text.replace(/\/\*[\s\S]*?\*\//g, "");
    for (const match of css.matchAll(/(box-shadow|text-shadow|--ws-shadow-[\w-]+|--ws-clay-[\w-]+)\s*:\s*([^;}]+)/g)) {
      found.push({ where: `${file}: ${match[1]}`, value: match[2].replace(/!important/, "").trim() });
    }
  }
  return found;
}

describe("shadows", () => {
  it.each([
    ["0 1px 1px #000", [1]],
    ["inset 3px 0 0 0 var(--ws-accent)", [0]],
    ["0 0 0 3px var(--ws-border-glow)", [0]],
    ["0 1px 4px rgb(0 0 0 / 10%), 0 1px 0 #0000", [4, 0]],
    ["var(--ws-shadow-sm)", [null]],
    ["0 2px #000", [0]],
  ])("reads the blur of %s", (value, blurs) => {
    expect(blursOf(value)).toEqual(blurs);
  });

  it("are found in the sheets, the theme's variables among them", () => {
    const wheres = shadowDeclarations().map((declaration) => declaration.where);
    expect(wheres.some((where) => where.endsWith("theme.css: --ws-shadow-xs"))).toBe(true);
    expect(wheres.filter((where) => where.includes("box-shadow")).length).toBeGreaterThan(10);
  });

  it("blur by 4px or more, or not at all", () => {
    const small = shadowDeclarations().filter(({ value }) => blursOf(value).some((blur) => blur !== null && blur > 0 && blur < 4));
    expect(small).toEqual([]);
  });
});
