import { describe, expect, it } from "vitest";
import {
  capEntries,
  FIXED_COMMANDS,
  initialEntries,
  normalizeText,
  optionId,
  readRecents,
  RECENTS_KEY,
  rememberQuery,
  SEARCH_UNAVAILABLE,
  searchEverything,
  snippetOf,
  type PaletteEntry,
  type SearchSources,
} from "./palette";

const entry = (group: string, n: number): PaletteEntry => ({ id: `${group}:${n}`, group, label: `${group} ${n}`, detail: "" });

function sources(overrides: Partial<SearchSources> = {}): SearchSources {
  return {
    matters: [{ id: "m1", name: "Bail of Sharma", category: "Criminal", clientName: "R. Sharma", status: "Active" }],
    activeMatterId: "m1",
    searchMatterDocuments: async () => [],
    listMatterDrafts: async () => [],
    listMatterResearch: async () => [],
    ...overrides,
  };
}
const run = (query: string, s: SearchSources) => searchEverything(query, s, new AbortController().signal);

describe("texts", () => {
  it.each([
    ["<p>Bail  <b>granted</b></p>\n on appeal", "Bail granted on appeal"],
    [undefined, ""],
    [42, "42"],
    ["a < b", "a < b"],
  ])("normalises %j to %j", (value, expected) => expect(normalizeText(value)).toBe(expected));

  it("cuts a snippet 45 characters before the query, 150 long, with marks where text was left out", () => {
    const text = `${"x".repeat(100)} bail ${"y".repeat(200)}`;
    const snippet = snippetOf(text, "bail")!;
    expect(snippet.startsWith("...")).toBe(true);
    expect(snippet.endsWith("...")).toBe(true);
    expect(snippet.length).toBe(156);
    expect(snippet.slice(3, 3 + 45)).toBe(text.slice(56, 101));
    expect(snippetOf("short bail", "bail")).toBe("short bail");
    expect(snippetOf("   ", "bail")).toBeUndefined();
  });

  it.each([
    ["document:d1:3", "global-search-option-document-d1-3"],
    ["recent:writ petition", "global-search-option-recent-writ-petition"],
    ["authority:c_1:AIR 1978 SC 597", "global-search-option-authority-c_1-AIR-1978-SC-597"],
  ])("gives %s the option id %s", (id, expected) => expect(optionId(id)).toBe(expected));
});

describe("recent searches", () => {
  it.each([
    ['{"a":1}', []],
    ["not json", []],
    ['["a","b","c","d","e","f","g"]', ["a", "b", "c", "d", "e"]],
    ['["a", 3, "b"]', ["a", "b"]],
  ])("reads %s as %j", (stored, expected) => {
    localStorage.setItem(RECENTS_KEY, stored);
    expect(readRecents()).toEqual(expected);
  });

  it("puts a query first, drops its earlier copy and keeps five", () => {
    localStorage.setItem(RECENTS_KEY, JSON.stringify(["a", "b", "writ", "c", "d"]));
    rememberQuery("  writ ");
    rememberQuery("   ");
    expect(readRecents()).toEqual(["writ", "a", "b", "c", "d"]);
    rememberQuery("bail");
    expect(readRecents()).toEqual(["bail", "writ", "a", "b", "c"]);
  });

  it("starts a blank query with the recents, then create, the nine views and the first two templates", () => {
    const entries = initialEntries(["writ"]);
    expect(entries.map((e) => e.id)).toEqual([
      "recent:writ",
      "command:new-matter",
      ...["overview", "evidence", "drafting", "research", "copilot", "intelligence", "calendar", "clients", "graph"].map((v) => `command:${v}`),
      "template:criminal-bail",
      "template:commercial-contract",
    ]);
    expect(entries[0]).toMatchObject({ group: "Recent searches", label: "writ", detail: "Search again", action: { type: "set-query", query: "writ" } });
    expect(FIXED_COMMANDS).toHaveLength(16);
  });
});

describe("caps", () => {
  it("takes five of a group and thirty in all, groups in the order of their first entries", () => {
    const groups = ["A", "B", "C", "D", "E", "F", "G", "H"];
    const candidates = groups.flatMap((g) => [0, 1, 2, 3, 4].map((n) => entry(g, n)));
    const taken = capEntries([entry("B", 9), null, ...candidates, entry("A", 0)]);
    expect(taken).toHaveLength(30);
    expect([...new Set(taken.map((e) => e.group))]).toEqual(["B", "A", "C", "D", "E", "F"]);
    expect(taken.filter((e) => e.group === "B").map((e) => e.id)).toEqual(["B:9", "B:0", "B:1", "B:2", "B:3"]);
  });
});

describe("one search", () => {
  it("lists five of eight document hits, skipping hits of another matter or without a version", async () => {
    const hits = [
      ...Array.from({ length: 8 }, (_, i) => ({ documentId: `d${i}`, documentVersionId: `v${i}`, page: i + 1, snippet: `the bail order ${i}`, documentName: `Order ${i}.pdf` })),
      { documentId: "x", matterId: "other", documentVersionId: "vx", snippet: "bail" },
      { documentId: "y", snippet: "bail" },
    ];
    const found = await run("bail", sources({ matters: [], searchMatterDocuments: async () => hits }));
    const documents = found.filter((e) => e.group === "Documents");
    expect(documents).toHaveLength(5);
    expect(documents[0]).toMatchObject({
      id: "document:d0:1",
      label: "Order 0.pdf",
      detail: "Page 1",
      action: { type: "open-document", matterId: "m1", documentId: "d0", documentVersionId: "v0", page: 1, passage: "the bail order 0" },
    });
  });

  it("finds the template, the matter, conversations with research and authorities, drafts and approved notes", async () => {
    const copilot = {
      list: async (matterId: string) => [
        {
          id: "c1",
          matterId,
          title: "Bail strategy",
          stage: "research",
          turns: [{ content: "Grounds for bail" }],
          research: { summary: "Bail is the rule", followUps: [], coverage: "partial", authorities: [{ id: "AIR 1978 SC 1675", role: "binding", authorityClass: "bail precedent" }] },
        },
        { id: "c2", matterId: "elsewhere", title: "bail elsewhere", turns: [] },
      ],
    };
    const found = await run(
      "Bail",
      sources({
        copilot,
        listMatterDrafts: async () => [{ id: "dr1", title: "Bail application", content: "<p>Bail sought</p>", versionNumber: 2 }],
        listMatterResearch: async () => [
          { id: "n1", content: "Bail precedent note", source: "SCC", reviewStatus: "approved" },
          { id: "n2", content: "Bail draft note", source: "", reviewStatus: "pending" },
        ],
      }),
    );
    expect(found.map((e) => e.id)).toEqual([
      "template:criminal-bail",
      "matter:m1",
      "conversation:c1",
      "research:c1",
      "research-note:n1",
      "authority:c1:AIR 1978 SC 1675",
      "draft:dr1",
    ]);
    const byId = new Map(found.map((e) => [e.id, e]));
    expect(byId.get("matter:m1")).toMatchObject({ label: "Bail of Sharma", detail: "Criminal", status: "Active", action: { type: "switch-matter", matterId: "m1" } });
    expect(byId.get("research:c1")).toMatchObject({ label: "Research: Bail strategy", detail: "partial coverage" });
    expect(byId.get("authority:c1:AIR 1978 SC 1675")).toMatchObject({ detail: "bail precedent · binding", action: { type: "open-conversation", conversationId: "c1" } });
    expect(byId.get("draft:dr1")).toMatchObject({ detail: "Version 2", snippet: "Bail sought", action: { type: "open-draft", draftId: "dr1" } });
    expect(byId.get("research-note:n1")).toMatchObject({ label: "SCC", group: "Research", action: { type: "navigate", view: "research", matterId: "m1" } });
  });

  it("searches the active matter first when the list lacks it", async () => {
    const asked: string[] = [];
    await run("x", sources({ activeMatterId: "m0", searchMatterDocuments: async (id) => (asked.push(id), []) }));
    expect(asked).toEqual(["m0", "m1"]);
  });

  it("fails with the service message when every request fails, and shows the rest when some do", async () => {
    const fail = async () => Promise.reject(new Error("down"));
    await expect(run("bail", sources({ searchMatterDocuments: fail, listMatterDrafts: fail, listMatterResearch: fail }))).rejects.toThrow(SEARCH_UNAVAILABLE);
    const some = await run(
      "bail",
      sources({ searchMatterDocuments: fail, listMatterResearch: fail, listMatterDrafts: async () => [{ id: "d", title: "bail", content: "", versionNumber: 1 }] }),
    );
    expect(some.map((e) => e.id)).toContain("draft:d");
  });

  it("ends as cancelled when the signal aborts meanwhile", async () => {
    const controller = new AbortController();
    const searching = searchEverything("bail", sources({ listMatterDrafts: async () => (controller.abort(), []) }), controller.signal);
    await expect(searching).rejects.toMatchObject({ name: "AbortError" });
  });
});
