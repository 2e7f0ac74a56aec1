import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as bridge from "../../../lib/desktop-bridge";
import { fakeFrames } from "../../../test-support/fake-frames";
import { seededRandom } from "../../../test-support/html-generator";
import {
  blocksToDraw,
  CopilotMarkdown,
  DRAW_CHARS,
  DRAW_CHARS_MAX,
  DRAW_CHARS_MIN,
  LIST_ITEMS_PER_FRAME,
  listItemsToShow,
  LONG_MESSAGE_CHARS,
  nextShare,
} from "./CopilotMarkdown";
import { parseGrowingMessage, type ListBlock, type ParsedMessage } from "./markdown-blocks";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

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
    ["https://example.com/a?b=1", "https://example.com/a?b=1", "example.com"],
    ["HTTP://Court.example.IN", "http://court.example.in/", "court.example.in"],
  ])("links to %s, showing its host, and opens it in the browser", async (target, href, host) => {
    const open = vi.spyOn(bridge, "openExternalUrl").mockResolvedValue({ ok: true, data: undefined });
    const link = show(`see [the label](${target}) now`).querySelector("a")!;
    expect(link.getAttribute("href")).toBe(href);
    expect(link.getAttribute("title")).toBe(href);
    expect(link.getAttribute("target")).toBeNull();
    expect(link.querySelector(".cp-link-host")!.textContent).toBe(host);
    expect(link.getAttribute("aria-label")).toBe(`the label (${host})`);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith(href);
    open.mockRestore();
  });

  it.each([
    "javascript:alert(1)",
    "//evil.example/x",
    "https://a\\b",
    "https://a.example/\u0001x",
    "data:text/html,x",
    "file:///etc/passwd",
    "ftp://host/file",
    "vbscript:x",
    "notaurl",
    "mailto:counsel@example.com",
    "#section-2",
    "/docs/a",
    "./index.html",
    "../../x",
  ])("keeps the target %j as plain text", (target) => {
    const root = show(`see [label](${target}) now`);
    expect(root.querySelector("a")).toBeNull();
    expect(root.textContent).toBe(`see [label](${target}) now`);
  });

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

describe("CopilotMarkdown of long answers", () => {
  const read = (text: string, steps: number, ended: boolean, previous: ParsedMessage | null = null) => {
    let parsed = previous;
    for (let at = steps; at < text.length + steps; at += steps) parsed = parseGrowingMessage(text.slice(0, at), parsed, { ended: false });
    for (let tries = 0; ended && (tries === 0 || parsed!.pending); tries += 1) parsed = parseGrowingMessage(text, parsed, { ended: true });
    return parsed!;
  };
  const long = Array.from({ length: 400 }, (_, i) =>
    [`## Part ${i}`, `The **applicant** was arrested on day ${i}.`, `| A | B |\n|---|---|\n| ${i} | x |`, "- one\n- two", "```\ncode\n```"][i % 5],
  ).join("\n\n");

  it("reads a long streamed answer in parts: settled blocks stay, the open rest is plain text until read, and the end matches one read", () => {
    let parsed: ParsedMessage | null = null;
    const whole = parseGrowingMessage(long, null).blocks;
    for (let at = 997; at < long.length; at += 997) {
      parsed = parseGrowingMessage(long.slice(0, at), parsed, { ended: false });
      expect(parsed.settled).toEqual(whole.slice(0, parsed.settled.length));
      expect(parsed.text.slice(parsed.offset)).toBe(parsed.raw || parsed.text.slice(parsed.offset));
    }
    expect(read(long, 997, true, parsed).blocks).toEqual(whole);
  });

  it("settles, at every growth of generated answers, only blocks that the whole answer has in the same place", () => {
    const random = seededRandom(7);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    const lines = ["para line", "| A | B |", "|---|---|", "| 1 | 2 |", "- item", "  - nested", "1. first", "> quoted", "```", "<details>", "<summary>S</summary>", "</details>", "## Head", "---", "", "", "**bold** *e* `c`", "x".repeat(3_000)];
    for (let answer = 0; answer < 6; answer += 1) {
      const text = Array.from({ length: 600 }, () => pick(lines)).join("\n");
      const whole = parseGrowingMessage(text, null).blocks;
      let parsed: ParsedMessage | null = null;
      for (let at = 0; at < text.length; ) {
        at += 1 + Math.floor(random() * 3_000);
        parsed = parseGrowingMessage(text.slice(0, at), parsed, { ended: false });
        expect(parsed.settled).toEqual(whole.slice(0, parsed.settled.length));
      }
      for (let tries = 0; tries === 0 || parsed!.pending; tries += 1) parsed = parseGrowingMessage(text, parsed, { ended: true });
      expect(parsed!.blocks).toEqual(whole);
    }
  });

  it.each([
    ["at the end of the answer", (table: string) => `# Rows\n\n${table}`],
    ["followed by a paragraph", (table: string) => `${table}\nAfter the table.\n\nLast words.`],
    ["after a long paragraph and before a list", (table: string) => `${"word ".repeat(2_000)}\n\n${table}\n\n- one\n- two`],
  ])("shows a long streamed table %s as a table of its complete rows, reading each row once", (_name, around) => {
    const table = `| Row | Cell |\n| --- | --- |\n${Array.from({ length: 1_500 }, (_, i) => `| row ${i} | *cell* ${i} |`).join("\n")}`;
    const text = around(table);
    const whole = parseGrowingMessage(text, null).blocks;
    const rows = (whole.find((block) => block.kind === "table") as { rows: string[][] }).rows;
    const start = text.indexOf("| Row |");
    for (const piece of [37, 500, 4_096]) {
      let parsed: ParsedMessage | null = null;
      let tableSeen = 0;
      for (let at = piece; at < text.length + piece; at += piece) {
        const before: ParsedMessage | null = parsed;
        parsed = parseGrowingMessage(text.slice(0, at), before, { ended: false });
        expect(parsed.settled).toEqual(whole.slice(0, parsed.settled.length));
        if (!parsed.table) continue;
        tableSeen += 1;
        // Every complete row line so far, as the whole answer reads it, and the rows read before kept as they were.
        const complete = text.slice(start, at).split("\n").length - 3;
        expect(parsed.open).toEqual([{ kind: "table", header: ["Row", "Cell"], rows: rows.slice(0, complete) }]);
        if (before?.table) expect(parsed.table.rows).toBe(before.table.rows);
      }
      expect(tableSeen).toBeGreaterThan(0);
      parsed = parseGrowingMessage(text, parsed, { ended: true });
      expect(parsed.blocks).toEqual(whole);
    }
  });

  it("shows a rest longer than it reads as plain text while it streams, and reads it once the answer ends", () => {
    const paragraph = "*a".repeat(10_000);
    const streaming = read(paragraph, 500, false);
    expect(streaming.blocks).toEqual([]);
    expect(streaming.raw).toBe(paragraph);
    expect(read(paragraph, 500, true, streaming).blocks).toEqual([{ kind: "paragraph", text: paragraph }]);
    const huge = `intro\n\n${"word ".repeat(120_000)}`;
    const ended = read(huge, 50_000, true);
    expect(ended.blocks).toEqual([{ kind: "paragraph", text: "intro" }]);
    expect(ended.raw.length).toBe(600_000);
    expect(ended.pending).toBe(false);
  });

  it("draws a long paragraph and code in parts, keeping every character and at most 2,000 formatted pieces", () => {
    const root = show(`${"*a".repeat(5_000)}\n\n\`\`\`\n${"line of code\n".repeat(500)}\`\`\``);
    const paragraph = root.querySelector("p")!;
    expect(paragraph.querySelectorAll(".cp-part").length).toBeGreaterThan(20);
    expect(paragraph.querySelectorAll("em").length).toBe(2_000);
    expect(paragraph.textContent).toBe("a".repeat(2_000 * 2) + "*a".repeat(1_000));
    const parts = [...root.querySelectorAll("pre .cp-part")].map((part) => part.textContent);
    expect(parts.length).toBeGreaterThan(1);
    expect(parts.join("\n")).toBe("line of code\n".repeat(500).slice(0, -1));
  });

  it("draws a long list in runs that go on counting", () => {
    const root = show(Array.from({ length: 120 }, (_, i) => `${i + 1}. item ${i + 1}`).join("\n"));
    const runs = [...root.querySelectorAll("ol.cp-list-run")];
    expect(runs.map((run) => [run.getAttribute("start"), run.children.length])).toEqual([["1", 50], ["51", 50], ["101", 20]]);
  });

  it("scrolls a tall table in a bounded box and draws only some rows of a huge one", () => {
    const table = (rows: number) => `| A | B |\n|---|---|\n${Array.from({ length: rows }, (_, i) => `| r${i} | **b** |`).join("\n")}`;
    expect(show(table(10)).querySelector(".cp-table-scroll--tall")).toBeNull();
    expect(show(table(30)).querySelectorAll(".cp-table-scroll--tall tbody tr").length).toBe(30);
    const huge = show(table(20_000)).querySelector("table")!;
    expect(huge.getAttribute("aria-rowcount")).toBe("20001");
    expect(huge.querySelectorAll("tbody tr[data-index]").length).toBeLessThan(100);
  });

  it("shows a streamed answer's long open rest as plain text, then as blocks once it ends", () => {
    const text = `# Heading\n\n${"*a".repeat(6_000)}`;
    const { container, rerender } = render(<CopilotMarkdown streaming>{text}</CopilotMarkdown>);
    expect(container.querySelector("h2")!.textContent).toBe("Heading");
    expect(container.querySelector(".cp-raw")!.textContent).toBe("*a".repeat(1_000));
    rerender(<CopilotMarkdown streaming={false}>{text}</CopilotMarkdown>);
    expect(container.querySelector(".cp-raw")).toBeNull();
    expect(container.querySelectorAll("p em").length).toBe(2_000);
  });
});

describe("CopilotMarkdown drawing a growing answer frame by frame", () => {
  // Frames that come only when the test says so, each 10 ms after the last (short frames: the share grows).
  const frames = () => fakeFrames({ frameMs: 10, within: act });
  const paragraphs = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `Paragraph ${from + i} with *emphasis* and **strength**. ${"word ".repeat(80)}`).join("\n\n");

  it.each([
    ["a message drawn whole", null, DRAW_CHARS, 60],
    ["no share: only the blocks drawn before", 10, 0, 10],
    ["a share: the blocks up to it after those drawn before", 10, 1_000, 12],
    ["a share smaller than the next block: that block", 10, 1, 11],
    ["more drawn before than there are now", 80, 0, 60],
  ])("blocksToDraw: %s", (_name, drawn, chars, expected) => {
    // 60 paragraphs of some 450 characters each, the last one not settled.
    const message = parseGrowingMessage(paragraphs(60), null, { ended: false });
    expect(message.blocks.length).toBe(60);
    expect(blocksToDraw(message, drawn, chars)).toBe(expected);
  });

  it.each([
    ["a long frame halves the share", 4_000, 60, 2_000],
    ["down to the least", DRAW_CHARS_MIN, 500, DRAW_CHARS_MIN],
    ["a short frame grows it by a quarter", 4_000, 10, 5_000],
    ["up to the most", DRAW_CHARS_MAX, 5, DRAW_CHARS_MAX],
    ["a frame in between keeps it", 4_000, 25, 4_000],
  ])("nextShare: %s", (_name, share, frameMs, expected) => {
    expect(nextShare(share, frameMs)).toBe(expected);
  });

  it("draws a large growth over frames, one share in each however often it renders, and ends as a fresh message", () => {
    const clock = frames();
    const start = paragraphs(3);
    const { container, rerender } = render(<CopilotMarkdown streaming>{start}</CopilotMarkdown>);
    const root = () => container.querySelector(".cp-markdown")!;
    const whole = `${start}\n\n${paragraphs(150, 3)}`;
    rerender(<CopilotMarkdown streaming>{whole}</CopilotMarkdown>);
    const first = root().children.length;
    expect(first).toBeLessThan(3 + DRAW_CHARS_MAX / 400);
    // More renders within the same frame draw nothing more.
    rerender(<CopilotMarkdown streaming>{`${whole} more`}</CopilotMarkdown>);
    expect(root().children.length).toBe(first);
    rerender(<CopilotMarkdown streaming={false}>{`${whole} more`}</CopilotMarkdown>);
    let drawnFrames = 0;
    for (; clock.asked && drawnFrames < 100; drawnFrames += 1) clock.come();
    expect(drawnFrames).toBeGreaterThan(2);
    expect(root().textContent).toBe(show(`${whole} more`).textContent);
  });

  // 2,000 items nested up to eight deep, 250 of them at the top.
  const nestedList = Array.from({ length: 2_000 }, (_, i) => `${"  ".repeat(i % 8)}- item *${i}*`).join("\n");
  const flatList = (count: number, words = 1) => Array.from({ length: count }, (_, i) => `- item ${i} ${"word ".repeat(words)}`).join("\n");

  it.each([
    ["a list of a run or less: all of it", flatList(50), 0, 1, 50],
    ["a flat list: the items per frame", flatList(600), 0, DRAW_CHARS_MAX, LIST_ITEMS_PER_FRAME],
    ["after those shown, up to the characters", flatList(600, 20), 10, 1_000, 19],
    ["a nested list: its top items with their nested ones", nestedList, 0, DRAW_CHARS_MAX, Math.floor(LIST_ITEMS_PER_FRAME / 8)],
    ["no room: one item", flatList(600), 3, 0, 4],
    ["all shown: all", flatList(600), 600, DRAW_CHARS, 600],
  ])("listItemsToShow: %s", (_name, text, shown, chars, expected) => {
    const [list] = parseGrowingMessage(text, null).blocks;
    expect(list.kind).toBe("list");
    expect(listItemsToShow(list as ListBlock, shown, chars)).toBe(expected);
  });

  it("draws a long list that closes over frames, a frame's items in each, keeping those drawn, and ends as a fresh message", () => {
    const clock = frames();
    const start = "The list follows.\n\n";
    const { container, rerender } = render(<CopilotMarkdown streaming>{start}</CopilotMarkdown>);
    const root = () => container.querySelector(".cp-markdown")!;
    const whole = `${start}${nestedList}\n\nAfter the list.`;
    rerender(<CopilotMarkdown streaming>{whole}</CopilotMarkdown>);
    let items = root().querySelectorAll("li").length;
    // The list ends and is read whole when the answer does.
    rerender(<CopilotMarkdown streaming={false}>{whole}</CopilotMarkdown>);
    let most = root().querySelectorAll("li").length - items;
    items += most;
    let first: Element | null = null;
    let drawnFrames = 0;
    for (; clock.asked && drawnFrames < 200; drawnFrames += 1) {
      clock.come();
      const now = root().querySelectorAll("li").length;
      most = Math.max(most, now - items);
      items = now;
      first ??= root().querySelector("li");
      if (first) expect(root().querySelector("li")).toBe(first);
    }
    expect(most).toBeGreaterThan(0);
    expect(most).toBeLessThanOrEqual(LIST_ITEMS_PER_FRAME);
    expect(items).toBe(2_000);
    expect(outline(root())).toBe(outline(show(whole)));
  });

  it("marks the message's last element as its end, and only that one, as the answer grows", () => {
    const clock = frames();
    const { container, rerender } = render(<CopilotMarkdown streaming>{""}</CopilotMarkdown>);
    const root = () => container.querySelector(".cp-markdown")!;
    const steps = [
      "# Heading",
      "# Heading\n\nA paragraph.\n\n- an item",
      `# Heading\n\n${flatList(120)}\n\nAfter the list.`,
      `# Heading\n\n${paragraphs(60)}\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n\nLast words.`,
      `# Heading\n\n${paragraphs(60)}\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n\nLast words.\n\n${"a ".repeat(6_000)}`,
    ];
    const endsOnly = () => expect([...root().children].filter((child) => child.classList.contains("cp-end"))).toEqual([root().lastElementChild]);
    let checked = 0;
    for (const text of steps) {
      rerender(<CopilotMarkdown streaming>{text}</CopilotMarkdown>);
      endsOnly();
      for (let n = 0; clock.asked && n < 100; n += 1, checked += 1) {
        clock.come();
        endsOnly();
      }
    }
    expect(checked).toBeGreaterThan(0);
    expect(root().lastElementChild!.className).toContain("cp-raw-text");
  });

  it("finds no element's place among its siblings in the message's style: WebKit styles a whole block again when it stops being the last", () => {
    const sheet = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "copilot-markdown.css"), "utf8");
    expect(sheet.replace(/\/\*[\s\S]*?\*\//g, "").match(/:(last-child|last-of-type|nth-last-child|nth-last-of-type|only-child|only-of-type)/g)).toBeNull();
  });

  it("keeps the elements of the first blocks when the answer grows long", () => {
    frames();
    const start = paragraphs(5);
    const { container, rerender } = render(<CopilotMarkdown streaming>{start}</CopilotMarkdown>);
    const firstBlock = container.querySelector(".cp-markdown > p");
    let text = start;
    while (text.length < 2 * LONG_MESSAGE_CHARS) {
      text = `${text}\n\n${paragraphs(4, text.length)}`;
      rerender(<CopilotMarkdown streaming>{text}</CopilotMarkdown>);
    }
    expect(container.querySelector(".cp-markdown > p")).toBe(firstBlock);
  });
});
