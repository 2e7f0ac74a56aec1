import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { CopilotMarkdown } from "./CopilotMarkdown";
import { parseGrowingMessage, type ParsedMessage } from "./markdown-blocks";

afterEach(cleanup);

/** The rendered container of the message. */
function show(text: unknown): HTMLElement {
  const { container } = render(<CopilotMarkdown>{text}</CopilotMarkdown>);
  return container.querySelector(".cp-markdown") as HTMLElement;
}

/** A compact outline of the blocks: tag names with their text, children in brackets. */
function outline(element: Element): string {
  return [...element.children]
    .map((child) => {
      const tag = child.tagName.toLowerCase();
      const inner = child.children.length ? `[${outline(child)}]` : JSON.stringify(child.textContent);
      return `${tag}${inner}`;
    })
    .join(" ");
}

describe("CopilotMarkdown blocks", () => {
  it.each([
    ["null is the empty text", null, ""],
    ["carriage returns go", "a\r\nb", 'p"a b"'],
    ["an unclosed code fence turns the rest into code", "Intro\n```ts\nconst a = 1;\n\n**not bold**", 'p"Intro" pre[code"const a = 1;\\n\\n**not bold**"]'],
    ["a closed fence", "```\nx\n```\nafter", 'pre[code"x"] p"after"'],
    ["one # is a second-level heading", "# Title", 'h2"Title"'],
    ["six # are a sixth-level heading", "###### Deep", 'h6"Deep"'],
    ["a streamed heading without its title is a paragraph", "## \nnext line\n\n- item", 'p"## next line" ul[li"item"]'],
    ["a rule of stars", "a\n\n***\n\nb", 'p"a" hr"" p"b"'],
    ["two items across one blank line form one list", "- one\n\n- two", 'ul[li"one" li"two"]'],
    ["an item, a blank line and text: a list and a paragraph", "- one\n\ntext", 'ul[li"one"] p"text"'],
    ["a marker with nothing after it is dropped", "-  \n- real", 'ul[li"real"]'],
    ["an unordered item after an ordered one starts a new list", "1. first\n- second", 'ol[li"first"] ul[li"second"]'],
    ["nested lists by indentation, a tab counting 4", "- a\n    1. a1\n\t2. a2\n- b", 'ul[li[ol[li"a1" li"a2"]] li"b"]'],
    ["a quote holds blocks", "> # Held\n> text\nafter", 'blockquote[h2"Held" p"text"] p"after"'],
    ["paragraph lines join until a block starts", "one\n  two\n> quote", 'p"one two" blockquote[p"quote"]'],
  ])("%s", (_name, text, expected) => {
    expect(outline(show(text))).toBe(expected);
  });

  it("makes a collapsible block of a details element, titled by its summary line", () => {
    const root = show("<details class=\"cp-grounding-details\">\n<summary>📚 **Sources**</summary>\n\n| A | B |\n|---|---|\n| 1 | 2 |\n</details>\nafter");
    const details = root.querySelector("details.cp-details-block")!;
    expect(details.querySelector("summary.cp-details-summary")!.textContent).toBe("📚 Sources");
    expect(details.querySelector("summary strong")!.textContent).toBe("Sources");
    expect(details.querySelector(".cp-details-body table")).not.toBeNull();
    expect(root.lastElementChild!.textContent).toBe("after");
    expect(show("<details>\nbody").querySelector("summary")!.textContent).toBe("Details");
  });

  it("shows a table in a scrollable region with only the header's columns", () => {
    const root = show("| Act | Section |\n| :--- | ---: |\n| BNSS | 482 | extra |\n| BNS |\nnot a row");
    const region = root.querySelector(".cp-table-scroll")!;
    expect(region.getAttribute("role")).toBe("region");
    expect(region.getAttribute("aria-label")).toBe("Scrollable response table");
    expect(region.getAttribute("tabindex")).toBe("0");
    const rows = [...region.querySelectorAll("tr")].map((row) => [...row.children].map((cell) => `${cell.tagName}:${cell.textContent}`));
    expect(rows).toEqual([["TH:Act", "TH:Section"], ["TD:BNSS", "TD:482"], ["TD:BNS", "TD:"]]);
    expect(root.lastElementChild!.textContent).toBe("not a row");
  });
});

describe("CopilotMarkdown inline text and links", () => {
  it("renders code, emphasis of one, two and three stars, and plain text between", () => {
    const p = show("a `x*y*` **b** *c* ***d*** e").querySelector("p")!;
    expect(p.innerHTML).toBe("a <code>x*y*</code> <strong>b</strong> <em>c</em> <strong><em>d</em></strong> e");
  });

  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1", true],
    ["HTTP://example.com", "HTTP://example.com", true],
    ["mailto:counsel@example.com", "mailto:counsel@example.com", false],
    ["#section-2", "#section-2", false],
    ["/docs/a", "/docs/a", false],
    ["./a", "./a", false],
    ["../a", "../a", false],
  ])("links to %s", (target, href, external) => {
    const link = show(`see [the label](${target}) now`).querySelector("a")!;
    expect(link.getAttribute("href")).toBe(href);
    expect(link.textContent).toBe("the label");
    expect(link.getAttribute("target")).toBe(external ? "_blank" : null);
    expect(link.getAttribute("rel")).toBe(external ? "noopener noreferrer" : null);
  });

  it.each(["javascript:alert(1)", "//evil.example/x", "https://a\\b", "https://a.example/\u0001x", "data:text/html,x", "ftp://host/file", "vbscript:x", "notaurl"])(
    "keeps the target %j as plain text",
    (target) => {
      const root = show(`see [label](${target}) now`);
      expect(root.querySelector("a")).toBeNull();
      expect(root.textContent).toBe(`see [label](${target}) now`);
    },
  );

  it("shows markup literally", () => {
    const text = '<script>alert(1)</script> <img src=x onerror="alert(2)"> <b>bold</b>';
    const root = show(text);
    expect(root.querySelector("script, img, b")).toBeNull();
    expect(root.textContent).toBe(text);
  });
});

describe("CopilotMarkdown under hostile nesting", () => {
  it.each([
    ["details openings", "<details>\n".repeat(5_000)],
    ["quote markers", `${">".repeat(5_000)} deep`],
    ["ever deeper list items", Array.from({ length: 3_000 }, (_, i) => `${" ".repeat(i)}- item ${i}`).join("\n")],
  ])("renders %s without nesting past the limit", (_name, text) => {
    const root = show(text);
    let depth = 0;
    for (let node: Element | null = root; node; node = node.lastElementChild) depth += 1;
    expect(depth).toBeLessThan(70);
    expect(root.textContent!.length).toBeGreaterThan(0);
  });
});

describe("CopilotMarkdown of a streamed answer", () => {
  // Every kind of block, with the joins that decide where one ends only on a later line: a paragraph before a
  // table, list items across a blank line, a quote, a fence with a blank line, details around a table.
  const answer = [
    "# Bail",
    "The applicant was arrested",
    "on Monday.",
    "| Act | Section |",
    "| --- | --- |",
    "| BNSS | 482 |",
    "",
    "- first",
    "",
    "- second",
    "    1. nested",
    "",
    "> quoted",
    "> more",
    "---",
    "```",
    "code",
    "",
    "```",
    "<details>",
    "<summary>Sources</summary>",
    "| A | B |",
    "|---|---|",
    "| 1 | 2 |",
    "</details>",
    "***bold** end*",
    "",
    "1. last",
  ].join("\n");

  it.each([1, 7, 64])("reads every growth in pieces of %i characters as the whole text would be read", (size) => {
    let parsed: ParsedMessage | null = null;
    let kept = 0;
    for (let at = size; at < answer.length + size; at += size) {
      const before: ParsedMessage | null = parsed;
      parsed = parseGrowingMessage(answer.slice(0, at), before);
      expect(parsed.blocks).toEqual(parseGrowingMessage(answer.slice(0, at), null).blocks);
      if (before) kept += parsed.blocks.filter((block, index) => block === before.blocks[index]).length;
    }
    expect(kept).toBeGreaterThan(0);
  });

  it.each([
    ["a separator row that stops being one", ["para\n| A | B |\n| --- | --- |", "para\n| A | B |\n| --- | --- | x"]],
    ["a line that becomes a list item of the same list", ["- one\n\n-", "- one\n\n- two"]],
    ["a quote that goes on", ["> a\n>", "> a\n> b\n\nc"]],
  ])("keeps no block that %s changes", (_name, steps) => {
    let parsed: ParsedMessage | null = null;
    for (const text of steps) {
      parsed = parseGrowingMessage(text, parsed);
      expect(parsed.blocks).toEqual(parseGrowingMessage(text, null).blocks);
    }
  });

  it("reads a text that is no growth of the last one whole, and draws the same as a fresh message", () => {
    const grown = parseGrowingMessage(answer, parseGrowingMessage(answer.slice(0, 120), null));
    const replaced = parseGrowingMessage("Completely\n\n- new", grown);
    expect(replaced.blocks).toEqual(parseGrowingMessage("Completely\n\n- new", null).blocks);
    const { container, rerender } = render(<CopilotMarkdown>{answer.slice(0, 150)}</CopilotMarkdown>);
    rerender(<CopilotMarkdown>{answer}</CopilotMarkdown>);
    expect(outline(container.querySelector(".cp-markdown")!)).toBe(outline(show(answer)));
  });
});
