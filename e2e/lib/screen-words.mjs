// What a screen shows a person must be words: no reason code or other stored name in snake_case, no internal id
// of a document version, passage or extraction, and no raw JSON. Each screenshot keeps the text the window showed
// beside it (<name>.txt), so the texts of the whole suite can be searched for these as well.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";

export const UNREADABLE = [
  ["a code", /\b[a-z]+(?:_[a-z]+)+\b/],
  ["a document version id", /document-version:/],
  ["an extraction id", /extraction-generation:/],
  ["raw JSON", /\{"/],
];

/** What of the text is not words, each with a little of the text around it. */
export function unreadableIn(text) {
  return UNREADABLE.flatMap(([what, pattern]) => {
    const found = pattern.exec(text);
    return found ? [`${what}: ...${text.slice(Math.max(0, found.index - 40), found.index + found[0].length + 40)}...`] : [];
  });
}

/** The text the window shows inside the element the CSS selector finds (the whole page by default). */
export const shownText = (app, selector = "body") =>
  app.session.executeScript(`return document.querySelector(arguments[0])?.innerText ?? ""`, [selector]);

/** Fails when the element's shown text holds a code, an internal id or raw JSON. */
export async function assertInWords(app, selector = "body") {
  const text = await shownText(app, selector);
  assert.deepEqual(unreadableIn(text), [], `${selector} shows what is not words:\n${text}`);
}

/** Writes the text the window shows beside the screenshot file. */
export async function keepShownText(app, screenshotFile) {
  writeFileSync(`${screenshotFile}.txt`, await shownText(app));
}
