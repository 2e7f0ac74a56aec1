import { describe, expect, it } from "vitest";
import { sanitizeDraftHtml } from "./sanitize";

describe("sanitizeDraftHtml", () => {
  it.each([
    ["attributes", '<p class="x" onclick="steal()">Hi <strong style="color:red">there</strong></p>', "<p>Hi <strong>there</strong></p>"],
    ["scripts and styles", "<p>a</p><script>alert(1)</script><style>p{}</style><img src=x onerror=alert(1)>", "<p>a</p>"],
    ["unknown elements, keeping their text", '<div><a href="javascript:x">link</a> <em>e</em></div>', "link e"],
    ["escapes text", "<p>1 &lt; 2 &amp; 3</p>", "<p>1 &lt; 2 &amp; 3</p>"],
    ["a table", "<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>", "<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>"],
    ["void elements", "<p>a<br/>b</p><hr>", "<p>a<br>b</p><hr>"],
  ])("drops %s", (_, html, clean) => {
    expect(sanitizeDraftHtml(html)).toBe(clean);
  });
});
