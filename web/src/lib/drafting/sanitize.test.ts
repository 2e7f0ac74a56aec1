import { afterEach, describe, expect, it, vi } from "vitest";
import { randomDraftHtml, seededRandom } from "../../test-support/html-generator";
import { draftWordCount } from "./edit-history";
import { createBlockSanitizer, createRegionSanitizer, sanitizeDraftHtml } from "./sanitize";

const CASES: Array<[string, string, string]> = [
  ["event attributes and styles outside the list", '<p class="x" onclick="steal()">Hi <strong style="color:red">there</strong></p>', "<p>Hi <strong>there</strong></p>"],
  ["scripts, styles and images", "<p>a</p><script>alert(1)</script><style>p{}</style><img src=x onerror=alert(1)>", "<p>a</p>"],
  ["a script link", '<div><a href="javascript:x">link</a> <em>e</em></div>', "<div><a>link</a> <em>e</em></div>"],
  ["nothing of escaped text", "<p>1 &lt; 2 &amp; 3</p>", "<p>1 &lt; 2 &amp; 3</p>"],
  ["nothing of a table", "<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>", "<table><thead><tr><th>A</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>"],
  ["nothing of void elements", "<p>a<br/>b</p><hr>", "<p>a<br>b</p><hr>"],
  ["script, iframe, svg, math, form and object with their text", "<p>k</p><iframe>i</iframe><svg><text>s</text></svg><math><mi>m</mi></math><form>f<input></form><object>o</object><script>x</script>", "<p>k</p>"],
  ["a section, keeping its text", "<section><h2>Facts</h2>plain</section>", "<h2>Facts</h2>plain"],
  ["colours, keeping weight and alignment in the table's order", '<p style="text-align: CENTER ; color: red; font-weight: 700">x</p>', '<p style="font-weight: bold; text-align: center">x</p>'],
  ["important and unknown values", '<span style="font-weight: bold !important; text-align: middle; font-style: ITALIC">x</span>', '<span style="font-style: italic">x</span>'],
  ["other classes (a tag's chip is not editable)", '<span class="ws-inserted-highlight other ws-reference-tag-chip">a</span><span class="other">b</span>', '<span class="ws-inserted-highlight ws-reference-tag-chip" contenteditable="false">a</span><span>b</span>'],
  ["editability on anything but a tag's chip", '<p contenteditable="true">x <span class="ws-reference-tag-chip" contenteditable="true">[Doc 1]</span> <span contenteditable="false">y</span></p>', '<p>x <span class="ws-reference-tag-chip" contenteditable="false">[Doc 1]</span> <span>y</span></p>'],
  ["spans outside 1 to 100", '<table><tbody><tr><td colspan="0">a</td><td colspan="101">b</td><td colspan="3" rowspan="100">c</td><td rowspan="1.5">d</td></tr></tbody></table>', '<table><tbody><tr><td>a</td><td>b</td><td colspan="3" rowspan="100">c</td><td>d</td></tr></tbody></table>'],
  ["a bracketed capital placeholder, keeping capital tags", "<P>For <PETITIONER NAME> and <ACCUSED-1.></P>", "<p>For &lt;PETITIONER NAME&gt; and &lt;ACCUSED-1.&gt;</p>"],
  ["data and ARIA attributes", '<p data-x="1" aria-label="l" id="i" title="t">x</p>', "<p>x</p>"],
];

const LINKS: Array<[string, string | null]> = [
  [" https://example.test/a b ", "https://example.test/a b"],
  ["HTTP://example.test", "HTTP://example.test"],
  ["mailto:a@example.test", "mailto:a@example.test"],
  ["tel:+911234", "tel:+911234"],
  ["#section-2", "#section-2"],
  ["/matters/1", "/matters/1"],
  ["./a", "./a"],
  ["../a", "../a"],
  ["javascript:alert(1)", null],
  ["java\tscript:alert(1)", null],
  ["java\nscript:alert(1)", null],
  [" JaVaScRiPt:alert(1)", null],
  ["DATA:text/html,<script>alert(1)</script>", null],
  ["data:text/html;base64,PHNjcmlwdD4=", null],
  ["vbscript:x", null],
  ["//evil.example", null],
  ["/\\evil.example", null],
  ["/\t/evil.example", null],
  ["ftp://example.test", null],
  ["relative/path", null],
];

describe("sanitizeDraftHtml", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as unknown as { __fired?: unknown }).__fired;
  });

  it.each(CASES)("drops %s", (_, html, clean) => {
    expect(sanitizeDraftHtml(html)).toBe(clean);
    expect(sanitizeDraftHtml(clean)).toBe(clean);
  });

  it.each(LINKS)("judges the link %j", (href, kept) => {
    const a = document.createElement("a");
    a.setAttribute("href", href);
    a.textContent = "x";
    const clean = sanitizeDraftHtml(a.outerHTML);
    const parsed = new DOMParser().parseFromString(clean, "text/html").querySelector("a");
    expect(parsed?.getAttribute("href") ?? null).toBe(kept);
    expect(sanitizeDraftHtml(clean)).toBe(clean);
  });

  it("runs no handler of what it parses", async () => {
    const fired = vi.fn();
    (window as unknown as { __fired: () => void }).__fired = fired;
    const clean = sanitizeDraftHtml(
      '<img src=x onerror="window.__fired()"><svg onload="window.__fired()"></svg><p onmouseover="window.__fired()">t</p>' +
        '<body onload="window.__fired()"><details open ontoggle="window.__fired()">d</details>',
    );
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fired).not.toHaveBeenCalled();
    expect(clean).toBe("<p>t</p>d");
  });

  it("escapes everything without an HTML parser", () => {
    vi.stubGlobal("DOMParser", undefined);
    expect(sanitizeDraftHtml(`<p a="1">'x' & y</p>`)).toBe("&lt;p a=&quot;1&quot;&gt;&#39;x&#39; &amp; y&lt;/p&gt;");
  });

  it.each([null, undefined, ""])("answers an empty text for %j", (value) => {
    expect(sanitizeDraftHtml(value)).toBe("");
  });
});

describe("createBlockSanitizer", () => {
  // The top-level elements of a region, as the drafting view hands them over.
  const partsOf = (html: string) => {
    const region = document.createElement("div");
    region.innerHTML = html;
    return [...region.children].map((child) => child.outerHTML);
  };

  it("answers, block by block, what the sanitiser answers for the whole region, also after one block changed", () => {
    const region =
      '<p>a<script>window.__fired()</script></p><h2 onclick="x()">b</h2><ul><li>c<img src=x onerror="x()"></li></ul>' +
      '<table><tbody><tr><td colspan="500">d</td></tr></tbody></table><p style="color: red; position: fixed">e</p>' +
      '<p><a href="javascript:x()">f</a><b><i>g</i></b></p><p>a<script>window.__fired()</script></p>';
    const blocks = createBlockSanitizer();
    expect(blocks(partsOf(region)).join("")).toBe(sanitizeDraftHtml(region));
    const changed = region.replace("<h2 onclick", '<h2 style="text-align: center" onmouseover="y()" onclick');
    expect(blocks(partsOf(changed)).join("")).toBe(sanitizeDraftHtml(changed));
  });

  it.each(CASES.filter(([, html]) => partsOf(html).join("") === html))("answers %s as the whole region", (_, html, clean) => {
    expect(createBlockSanitizer()(partsOf(html)).join("")).toBe(clean);
  });
});

describe("the whole-region and block sanitisers", () => {
  const partsOf = (html: string) => {
    const region = document.createElement("div");
    region.innerHTML = html;
    return [...region.childNodes].every((node) => node.nodeType === Node.ELEMENT_NODE) ? [...region.children].map((child) => child.outerHTML) : null;
  };

  it.each([
    ["a comment holding a placeholder", "<p>Dear <!-- note for <CLIENT NAME-->client</p><p>Second paragraph stays.</p>", "<p>Dear client</p><p>Second paragraph stays.</p>"],
    ["a placeholder in an attribute value", '<p title="<CLIENT NAME>">For</p><p>next</p>', "<p>For</p><p>next</p>"],
    ["a placeholder in a script", "<p>a<script>x = '<CLIENT NAME>'</script>b</p><p>c</p>", "<p>ab</p><p>c</p>"],
  ])("keep the same text for %s", (_, html, clean) => {
    expect(sanitizeDraftHtml(html)).toBe(clean);
    expect(createBlockSanitizer()(partsOf(html)!).join("")).toBe(clean);
  });

  it("give the same text for generated HTML with comments, placeholders and nesting", () => {
    let compared = 0;
    for (let seed = 1; seed <= 250; seed += 1) {
      const html = randomDraftHtml(seededRandom(seed));
      const parts = partsOf(html);
      if (!parts) continue;
      compared += 1;
      const whole = sanitizeDraftHtml(parts.join(""));
      expect({ seed, html, text: createBlockSanitizer()(parts).join("") }).toEqual({ seed, html, text: whole });
      expect({ seed, html, again: sanitizeDraftHtml(whole) }).toEqual({ seed, html, again: whole });
    }
    expect(compared).toBeGreaterThan(150);
  });

  it("give, from a region's elements, what the whole-region sanitiser gives, and say whether it differs from them", () => {
    for (let seed = 1; seed <= 250; seed += 5) {
      const html = randomDraftHtml(seededRandom(seed));
      const parts = partsOf(html);
      if (!parts) continue;
      const region = document.createElement("div");
      region.innerHTML = parts.join("");
      const whole = sanitizeDraftHtml(parts.join(""));
      expect({ seed, html, region: createRegionSanitizer().take(region.children) }).toEqual({
        seed,
        html,
        region: { clean: whole, changed: whole !== parts.join(""), words: draftWordCount(whole) },
      });
    }
  });
});
