import { describe, expect, it } from "vitest";
import { LatestValueStream } from "./latest-value-stream";
import {
  addProgressItem,
  ANSWER_CUT_NOTE,
  appendToLastTurn,
  lastTurnWasCut,
  LONGEST_ANSWER_CHARS,
  contextBindingFingerprint,
  deriveConversationTitle,
  normalizeConversation,
  replaceLastTurn,
} from "./snapshots";

describe("conversation snapshots", () => {
  const base = normalizeConversation({
    id: "c1",
    matterId: "m1",
    turns: [
      { id: "c1:user:1", role: "user", content: "hi" },
      { id: "c1:copilot:2", role: "copilot", content: "" },
    ],
  });

  it("fills the defaults and freezes the value", () => {
    expect(base).toMatchObject({
      title: "New conversation",
      status: "ready",
      stage: "Ready",
      canCancel: false,
      canRecover: false,
      progress: [],
      progressPresentation: [],
      usage: { tokens: null, cost: null, disclosure: "Live Copilot agent usage." },
      contextSelections: [],
    });
    expect(Object.isFrozen(base) && Object.isFrozen(base.turns) && Object.isFrozen(base.turns[1])).toBe(true);
    const withContext = normalizeConversation({ ...base, draftContext: { documentVersionIds: ["v"], excerpts: [{ id: "v", documentId: "d", title: "t", text: "x", selected: true, truncated: false }], binding: "v:h" } });
    expect(Object.isFrozen(withContext.draftContext!.excerpts[0])).toBe(true);
  });

  it("changes the last turn in a copy", () => {
    const appended = appendToLastTurn(appendToLastTurn(base, "Hello"), ", counsel");
    expect(appended.turns[1].content).toBe("Hello, counsel");
    expect(replaceLastTurn(appended, "Replaced").turns[1].content).toBe("Replaced");
    expect(base.turns[1].content).toBe("");
  });

  const L = LONGEST_ANSWER_CHARS;
  it.each([
    ["up to the longest answer whole", ["a".repeat(L - 1), "b"], `${"a".repeat(L - 1)}b`],
    ["past it, the part that fits and the note", ["a".repeat(L - 2), "bcd"], `${"a".repeat(L - 2)}bc${ANSWER_CUT_NOTE}`],
    ["nothing more once cut", ["a".repeat(L), "b", "more"], `${"a".repeat(L)}${ANSWER_CUT_NOTE}`],
    ["never half of a surrogate pair", ["a".repeat(L - 1), "\u{1F4DC}x"], `${"a".repeat(L - 1)}${ANSWER_CUT_NOTE}`],
  ])("adds to the last turn %s", (_, pieces, content) => {
    const grown = pieces.reduce(appendToLastTurn, base);
    expect(grown.turns[1].content === content).toBe(true);
    expect(lastTurnWasCut(grown)).toBe(content.endsWith(ANSWER_CUT_NOTE));
  });

  it("numbers progress items and makes the label the stage", () => {
    const one = addProgressItem(base, { step: "Searching the database", detail: "Looking up BNSS" }, "2025-01-01T00:00:00.000Z");
    const two = addProgressItem(one, { step: "", detail: "" }, "2025-01-01T00:00:01.000Z");
    const three = addProgressItem(two, { step: "Only step" }, "2025-01-01T00:00:02.000Z");
    expect(three.progressPresentation).toEqual([
      { key: "c1:1", label: "Looking up BNSS", details: ["Searching the database"], at: "2025-01-01T00:00:00.000Z" },
      { key: "c1:2", label: "Agent step", details: ["agent"], at: "2025-01-01T00:00:01.000Z" },
      { key: "c1:3", label: "Only step", details: ["Only step"], at: "2025-01-01T00:00:02.000Z" },
    ]);
    expect(three.stage).toBe("Only step");
    expect(three.updatedAt).toBe("2025-01-01T00:00:02.000Z");
  });

  it.each([
    ["please summarize the FIR", "Summarize the FIR"],
    ["## **can you check the bail order", "Check the bail order"],
    ["I want you to draft\nsecond line", "Draft"],
    ["HELP ME", "New conversation"],
    ["   ", "New conversation"],
    ["pleased to meet you", "Pleased to meet you"],
    [`why ${"x".repeat(60)}`, `Why ${"x".repeat(43)}...`],
  ])("titles %j as %j", (text, title) => {
    expect(deriveConversationTitle(text)).toBe(title);
  });

  it("fingerprints the documents by version and content, in a fixed order", () => {
    expect(contextBindingFingerprint([{ documentVersionId: "v2", sourceHash: "b" }, { documentVersionId: "v1" }])).toBe("v1:unknown|v2:b");
    expect(contextBindingFingerprint([])).toBe("");
  });
});

describe("LatestValueStream", () => {
  it("hands a slow reader only the latest value, then ends", async () => {
    const stream = new LatestValueStream<number>();
    stream.push(1);
    stream.push(2);
    stream.push(3);
    stream.finish();
    stream.push(4);
    const seen: number[] = [];
    for await (const value of stream.values()) seen.push(value);
    expect(seen).toEqual([3]);
  });

  it("wakes a waiting reader for each push and ends when the signal fires", async () => {
    const stream = new LatestValueStream<string>();
    const controller = new AbortController();
    const seen: string[] = [];
    const reading = (async () => {
      for await (const value of stream.values(controller.signal)) {
        seen.push(value);
        if (value === "b") controller.abort();
      }
    })();
    await Promise.resolve();
    stream.push("a");
    await new Promise((resolve) => setTimeout(resolve, 0));
    stream.push("b");
    await reading;
    expect(seen).toEqual(["a", "b"]);
  });
});
