// The copilot's text functions over a 1.5 MB pleading and 200,000-character adversarial answers, and the message
// renderer over a 200,000-character answer, each against one split("\n")/join pass over the same text in the same
// run: the summary's "times faster" figure is the ratio, which stays near a small constant while every function is
// linear in its input. A text without line breaks makes the baseline almost free, so there the means themselves
// are the figure to read. `npm run bench` runs this with React's production build, the one the page ships.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { bench, describe } from "vitest";
import { CopilotMarkdown } from "../../components/workstation/copilot/CopilotMarkdown";
import { longPleading } from "../../test-support/copilot-pleading";
import { cleanCopilotReply, cleanDraftText, splitGeneratedDraft } from ".";

const OPTIONS = { time: 300, warmupTime: 100 };

const SIZE = 200_000;
const fill = (unit: string) => unit.repeat(Math.ceil(SIZE / unit.length)).slice(0, SIZE);
const INPUTS: Array<[string, string]> = [
  ["a 1,500,000-character pleading", longPleading(1_500_000)],
  ["a run of *", fill("*")],
  ["* with words", fill("* a ** b *** c ")],
  ["a run of (", fill("(")],
  ["unclosed document references", fill("(Doc 1 [Document 2 ")],
  ["para references", fill("para 4.2-")],
  ["a run of #", fill("#")],
  ["heading lines", fill("## a\n")],
  ["SHOWETH and numbers", fill("SHOWETH\n1. A\n")],
  ["unclosed chips", fill("<ombra-chip x>a ")],
  ["line breaks", fill("\n")],
  ["spaces", fill(" ")],
  ["links", fill("[a](")],
];

const baseline = (text: string) => text.split("\n").join("\n");
// Each call gets a text of its own (one character more), so no engine cache of an earlier call's matches or parts
// answers it; the baseline is given its texts the same way.
let calls = 0;
const fresh = (text: string) => text + String.fromCharCode(97 + (calls++ % 26));

for (const [name, text] of INPUTS) {
  describe(name, () => {
    bench("split/join (baseline)", () => void baseline(fresh(text)), OPTIONS);
    bench("cleanCopilotReply", () => void cleanCopilotReply(fresh(text)), OPTIONS);
    bench("splitGeneratedDraft", () => void splitGeneratedDraft(fresh(text)), OPTIONS);
    bench("cleanDraftText", () => void cleanDraftText(fresh(text)), OPTIONS);
  });
}

function answer(length: number): string {
  const unit = [
    "## Analysis of the bail position",
    "",
    "The applicant **cooperated** with the *investigation*; see [the order](https://court.example/order?id=7) and `Section 35(3)`.",
    "",
    "| Act | Provision | Relevance |",
    "| :--- | :--- | :--- |",
    "| **BNSS** | `Section 482` | `91.2%` |",
    "",
    "- First ground",
    "  - nested detail",
    "1. Numbered step",
    "> Quoted order text",
    "<details>",
    "<summary>Sources</summary>",
    "Body of the sources",
    "</details>",
    "",
  ].join("\n");
  return unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
}

const MESSAGES: Array<[string, string]> = [
  ["a 200,000-character answer", answer(SIZE)],
  ["a run of [", fill("[")],
  ["nested quotes and details", fill("> <details>\n")],
  ["deepening list", Array.from({ length: 5_000 }, (_, i) => `${" ".repeat(i % 200)}- item ${i}`).join("\n")],
];

for (const [name, text] of MESSAGES) {
  describe(`CopilotMarkdown: ${name}`, () => {
    bench("split/join (baseline)", () => void baseline(fresh(text)), OPTIONS);
    bench("CopilotMarkdown", () => void renderToStaticMarkup(createElement(CopilotMarkdown, null, fresh(text))), OPTIONS);
  });
}
