import { afterEach, describe, expect, it, vi } from "vitest";
import {
  formatAuthoritiesForPrompt,
  formatGroundingAccordion,
  isHindiQuery,
  PineconeLegalRetriever,
  resolveStatuteRecord,
  type ProviderKeyFlags,
  type StatuteHit,
} from "./statute-retrieval";

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: Record<string, unknown>;
}

const allKeys: ProviderKeyFlags = { gemini: true, nvidia: true, pinecone: true };

// A fake of the three services: answers by path, recording every request.
function services(answers: Record<string, (body: Record<string, unknown>) => Response | Promise<Response>>) {
  const sent: Sent[] = [];
  const fetchImpl = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const body = JSON.parse(String(init?.body ?? "{}")) as Record<string, unknown>;
    sent.push({ url, headers: { ...(init?.headers as Record<string, string>) }, body });
    const path = Object.keys(answers).find((p) => url.endsWith(p) || url === p);
    if (!path) throw new TypeError("connection refused");
    return answers[path](body);
  });
  return { sent, fetchImpl };
}

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });
const embedding = () => json({ data: [{ embedding: [0.1, 0.2] }] });

function retriever(fetchImpl: typeof fetch, keys: ProviderKeyFlags = allKeys) {
  return new PineconeLegalRetriever({
    fetchImpl,
    nvidiaBase: "http://127.0.0.1:1/nv",
    indexBase: "http://127.0.0.1:2/index",
    keys: async () => keys,
    credential: async () => "session-token",
  });
}

afterEach(() => vi.restoreAllMocks());

describe("statute records", () => {
  it("maps ids and metadata to act, provision and status", () => {
    const cases: Array<[string, Record<string, unknown>, Partial<ReturnType<typeof resolveStatuteRecord>>]> = [
      ["bns-2023-sec-103", {}, { actSlug: "bns-2023", sectionNumber: "103", sectionLabel: "Section 103", isCurrent: true, actYear: 2023 }],
      ["BNSS-2023-sec-35a-chunk-2", {}, { actSlug: "bnss-2023", sectionNumber: "35A", sectionLabel: "Section 35A" }],
      ["constitution_of_india-art-21", {}, { sectionLabel: "Article 21", defaultTitle: "Constitutional Mandate", actYear: 1950 }],
      ["ipc-1860-sec-302", {}, { isCurrent: false, actName: "Indian Penal Code, 1860 (IPC)" }],
      ["x-1", { parent_id: "crpc-1973-sec-41", section_number: "41A" }, { actSlug: "crpc-1973", sectionLabel: "Section 41A", isCurrent: false }],
      ["state-act-sec-5", { act_slug: "rent-act", act_name: "Rent Act", act_year: 1999, is_current: false }, { actName: "Rent Act", actYear: 1999, isCurrent: false, sectionLabel: "Section 5" }],
      ["unknown-record", { act_slug: "misc" }, { actName: "MISC", sectionLabel: "", defaultTitle: "Statutory Provision", isCurrent: true, actYear: null }],
    ];
    for (const [id, metadata, expected] of cases) expect(resolveStatuteRecord(id, metadata), id).toMatchObject(expected);
    expect(isHindiQuery("धारा 103 क्या है")).toBe(true);
    expect(isHindiQuery("Section 103 \u0965")).toBe(true);
    expect(isHindiQuery("Section 103 of the BNS")).toBe(false);
  });
});

describe("retrieval", () => {
  it("embeds the first 2,000 characters, queries the namespace and keeps hits from 0.38", async () => {
    const { sent, fetchImpl } = services({
      "/nvidia-nim/v1/embeddings": () => json({ error: "down" }, 503),
      "/nv/v1/embeddings": embedding,
      "/index/query": () =>
        json({
          matches: [
            { id: "bns-2023-sec-103", score: 0.38, metadata: { text: "Punishment for murder." } },
            { id: "bns-2023-sec-104", score: 0.3799, metadata: {} },
            { id: "bns-2023-sec-105", metadata: {} },
            { id: "ipc-1860-sec-302-chunk-1", score: 0.9, metadata: { title_hi: "हत्या", predecessor: "none" } },
          ],
        }),
    });
    const hits = await retriever(fetchImpl).retrieve(`  ${"q".repeat(5000)}  `, { filter: { act: "bns" } });
    expect(hits.map((h) => [h.id, h.recordType, h.title])).toEqual([
      ["bns-2023-sec-103", "parent", "Statutory Provision"],
      ["ipc-1860-sec-302-chunk-1", "child", "हत्या"],
    ]);
    expect(sent.map((s) => s.url)).toEqual(["/nvidia-nim/v1/embeddings", "http://127.0.0.1:1/nv/v1/embeddings", "http://127.0.0.1:2/index/query"]);
    expect(sent[0].headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer session-token" });
    expect(sent[1].headers).toEqual({ "Content-Type": "application/json" });
    expect(sent[1].body).toEqual({
      model: "nvidia/nv-embed-v1", input: ["q".repeat(2000)], input_type: "query", encoding_format: "float", truncate: "END",
    });
    expect(sent[2].headers).toEqual({ "Content-Type": "application/json", "X-Pinecone-API-Version": "2025-01" });
    expect(sent[2].body).toEqual({ vector: [0.1, 0.2], topK: 5, includeMetadata: true, namespace: "statutes-en", filter: { act: "bns" } });
  });

  it("searches Hindi questions in statutes-hi and degrades every failure to no hits", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const hindi = services({ "/nvidia-nim/v1/embeddings": embedding, "/index/query": () => json({}) });
    expect(await retriever(hindi.fetchImpl).retrieve("धारा 103")).toEqual([]);
    expect(hindi.sent[1].body.namespace).toBe("statutes-hi");

    const failures: Array<[string, ReturnType<typeof services>, ProviderKeyFlags]> = [
      ["missing_nvidia_api_key", services({}), { ...allKeys, nvidia: false }],
      ["missing_pinecone_api_key", services({ "/nvidia-nim/v1/embeddings": embedding }), { ...allKeys, pinecone: false }],
      ["nvidia_embed_error_network: connection refused", services({}), allKeys],
      ["nvidia_embed_error_429: slow down", services({ "/nv/v1/embeddings": () => new Response("slow down", { status: 429 }) }), allKeys],
      ["invalid_embedding_response_structure", services({ "/nvidia-nim/v1/embeddings": () => json({ data: [{}] }) }), allKeys],
      ["pinecone_query_error_500: broken", services({ "/nvidia-nim/v1/embeddings": embedding, "/index/query": () => new Response("broken", { status: 500 }) }), allKeys],
    ];
    for (const [message, fake, keys] of failures) {
      warn.mockClear();
      expect(await retriever(fake.fetchImpl, keys).retrieve("Is bail available?")).toEqual([]);
      expect(warn).toHaveBeenCalledWith("[PineconeLegalRetriever] Retrieval degraded gracefully:", message);
    }
    const blank = services({});
    expect(await retriever(blank.fetchImpl).retrieve("   ")).toEqual([]);
    expect(blank.sent).toEqual([]);
  });
});

const hit = (overrides: Partial<StatuteHit>): StatuteHit => ({
  id: "bns-2023-sec-103", score: 0.912, namespace: "statutes-en", actName: "Bharatiya Nyaya Sanhita, 2023 (BNS)", actSlug: "bns-2023",
  actYear: 2023, sectionLabel: "Section 103", sectionNumber: "103", title: "Murder", text: "", recordType: "parent", isCurrent: true,
  predecessor: null, metadata: {}, ...overrides,
});

describe("renderings", () => {
  it("words the authorities block and the grounding table", () => {
    expect(formatAuthoritiesForPrompt([])).toBe("");
    expect(formatGroundingAccordion([])).toBe("");
    const block = formatAuthoritiesForPrompt([
      hit({ text: `  ${"t".repeat(3100)}  `, metadata: { act_category: "Criminal", chapter: "Chapter VI" }, predecessor: "IPC 302" }),
      hit({ id: "x", actName: "", actSlug: "", sectionLabel: "", sectionNumber: "", title: "", isCurrent: false }),
    ]);
    expect(block.split("\n").slice(0, 12)).toEqual([
      "--- VERIFIED STATUTORY AUTHORITIES (PINECONE RAG) ---",
      expect.stringMatching(/^The following official legal provisions/),
      "",
      "### [Authority 1: Bharatiya Nyaya Sanhita, 2023 (BNS) — Section 103: Murder] (Relevance: 91%)",
      "- **Record Identifier**: `bns-2023-sec-103` | Category: Criminal | Chapter VI",
      "- **Predecessor Mapping**: IPC 302",
      "- **Enforcement Status**: CURRENT LAW (Enforced 2024–Present)",
      "- **Statutory Text**:",
      "```",
      "t".repeat(3000),
      "```",
      "",
    ]);
    expect(block).toContain("### [Authority 2: Indian Statute — General Provision] (Relevance: 91%)\n- **Record Identifier**: `x`\n- **Enforcement Status**: HISTORICAL/PREDECESSOR LAW");
    expect(block.endsWith("Do NOT invent or substitute alternate section numbers.\n--- END OF VERIFIED STATUTORY AUTHORITIES ---")).toBe(true);

    const one = formatGroundingAccordion([hit({ namespace: "statutes-hi", title: "" })]);
    expect(one).toContain("Statutory Database Grounding (Pinecone RAG • 1 verified provision)");
    expect(one).toContain("**Namespace**: `statutes-hi`");
    expect(one).toContain("| **Bharatiya Nyaya Sanhita, 2023 (BNS)** | `Section 103` | Current Enforced Provision | `91.2%` |");
    const three = formatGroundingAccordion([hit({}), hit({ score: Number.NaN, sectionLabel: "", sectionNumber: "" }), hit({ title: "a|b\nc" })]);
    expect(three).toContain("3 verified provisions");
    expect(three).toContain("| `bns-2023-sec-103` | Murder | `Direct Citation` |");
    expect(three).toContain("| a\\|b c |");
    expect(three.startsWith('<details class="cp-grounding-details">')).toBe(true);
  });
});
