import { describe, expect, it } from "vitest";
import { markdownToDraftHtml } from "./markdown";

describe("markdownToDraftHtml", () => {
  it.each([
    ["a heading and a two-line paragraph", "## Facts\nfirst line\nsecond line", "<h2>Facts</h2><p>first line<br>second line</p>"],
    ["four and five #", "#### Four\n##### Five", "<h3>Four</h3><h3># Five</h3>"],
    ["a # without a blank", "#Title", "<h1>Title</h1>"],
    ["PRAYER with a colon, in mixed case", "PRAYER:\n\nPrayer", "<h3>PRAYER:</h3><h3>Prayer</h3>"],
    ["a numbered paragraph joined by a blank", "1. The petitioner\nfiled a suit", "<p>1. The petitioner filed a suit</p>"],
    ["a lower-case numbered line", "1. the petitioner\nfiled", "<p>1. the petitioner filed</p>"],
    ["a numbered line of Devanagari", "2. याचिकाकर्ता ने\nवाद दायर किया", "<p>2. याचिकाकर्ता ने वाद दायर किया</p>"],
    ["a numbered line starting with a digit", "3. 14 days\nlater", "<p>3. 14 days later</p>"],
    ["a numbered line ends the paragraph before it", "Facts\n2. the next ground", "<p>Facts</p><p>2. the next ground</p>"],
    ["single asterisks italic, double bold", "an *ex parte* order and **no** notice", "<p>an <em>ex parte</em> order and <strong>no</strong> notice</p>"],
    ["asterisks with spaces inside are kept", "2 * 3 * 4", "<p>2 * 3 * 4</p>"],
    ["italic inside a heading and an item", "## The *locus*\n- *sine die*", "<h2>The <em>locus</em></h2><ul><li><em>sine die</em></li></ul>"],
    ["a lettered BECAUSE ground", "a. because the order\nis bad", "<p>a. because the order is bad</p>"],
    [
      "a short table row",
      "| A | B | C |\n|---|---|---|\n| 1 | 2 |",
      "<table><thead><tr><th>A</th><th>B</th><th>C</th></tr></thead><tbody><tr><td>1</td><td>2</td><td></td></tr></tbody></table>",
    ],
    ["three bullet markers", "- one\n* two\n+ three", "<ul><li>one</li><li>two</li><li>three</li></ul>"],
    ["a lone # and a blank", "# \nnext", "<p>#<br>next</p>"],
    ["escaping, strong and code", "a < b & **c** `d`", "<p>a &lt; b &amp; <strong>c</strong> <code>d</code></p>"],
    ["a rule", "text\n\n---\n", "<p>text</p><hr>"],
    ["the document markers", "<DOCUMENT_START>\r\nBody\r\n</DOCUMENT_END>", "<p>Body</p>"],
    ["a paragraph ended by a bullet", "line\n- item", "<p>line</p><ul><li>item</li></ul>"],
    ["an indented # does not end a paragraph", "line\n  ## not a break", "<p>line<br>## not a break</p>"],
  ])("converts %s", (_, input, html) => {
    expect(markdownToDraftHtml(input)).toBe(html);
  });

  it("returns HTML unchanged", () => {
    const html = "<TABLE><tr><td>x</td></tr></TABLE> **y**";
    expect(markdownToDraftHtml(html)).toBe(html);
  });
});
