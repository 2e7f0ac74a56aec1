// The composition's pure parts: which remote-work services may exist, and the copilot's excerpts of a matter.
import { describe, expect, it, vi } from "vitest";
import { ReceiptVerifier } from "../../../lib/runtime/receipts";
import { resolveMatterIntelligenceConfiguration, type ConfigurationResult } from "./composition-config";
import { composeMatterIntelligence, RUNTIME_SETTINGS, workstationIdentity, type BranchOptions } from "./matter-intelligence-branch";
import { EXCERPT_CACHE_MS, WorkspaceExcerptContextProvider, type ExcerptSources } from "./excerpt-provider";

describe("resolveMatterIntelligenceConfiguration", () => {
  const ready = { isDesktopMode: true, workspacePath: "/w", cloudUrl: "https://cloud.example", rawKeys: '[{"issuer":"i"}]', accessToken: "t" };
  it.each([
    [{ rawKeys: "[]" }, "receipt_trust_unconfigured"],
    [{ rawKeys: "{}" }, "receipt_trust_unconfigured"],
    [{ rawKeys: "{" }, "invalid_receipt_trust_configuration"],
    [{ rawKeys: "" }, "receipt_trust_unconfigured"],
    [{ isDesktopMode: false, workspacePath: "" }, "desktop_runtime_unavailable"],
    [{ workspacePath: "" }, "workspace_unavailable"],
    [{ cloudUrl: "" }, "cloud_runtime_unconfigured"],
    [{ accessToken: "", rawKeys: "{" }, "authenticated_credential_unavailable"],
  ])("%j → %s", (change, reason) => {
    expect(resolveMatterIntelligenceConfiguration({ ...ready, ...change })).toEqual({ enabled: false, disabledReason: reason });
  });
  it("is enabled with the parsed keys", () => {
    expect(resolveMatterIntelligenceConfiguration(ready)).toEqual({ enabled: true, disabledReason: null, keys: [{ issuer: "i" }] });
  });
});

const excerpt = (relativePath: string, title: string, text = `text of ${title}`) => ({
  id: `workspace:${relativePath}`,
  title,
  relativePath,
  text,
  truncated: false,
  sourceHash: `hash-${title}`,
});

function sources(options: { matters?: Array<{ id: string; name: string }>; documents?: unknown[]; versions?: Record<string, unknown[]>; excerpts?: unknown[]; preview?: (id: string) => unknown } = {}) {
  const scan = vi.fn(async () => options.excerpts ?? []);
  const getPreview = vi.fn(async (id: string) => (options.preview ? options.preview(id) : { text: "" }));
  let clock = 0;
  const value: ExcerptSources & { tick(ms: number): void } = {
    matters: { list: async () => ({ items: (options.matters ?? [{ id: "m1", name: "Land dispute" }]) as never }) },
    documents: {
      list: async () => ({ items: (options.documents ?? []) as never }),
      listVersions: async (id: string) => options.versions?.[id] ?? [],
      getPreview,
    },
    listWorkspaceExcerpts: scan,
    now: () => clock,
    tick(ms) {
      clock += ms;
    },
  };
  return { value, scan, getPreview };
}

const doc = (id: string, name: string, currentVersionId: string | null = `${id}-v1`) => ({ id, matterId: "m1", name, currentVersionId });
const version = (id: string, fields: Record<string, unknown> = {}) => ({ id, lifecycleState: "active", extractionState: "complete", pageCount: 2, sourceHash: `h-${id}`, ...fields });

describe("WorkspaceExcerptContextProvider.listEligible", () => {
  it("takes workspace files only by the matter's name when the workspace has several matters", async () => {
    const { value } = sources({
      matters: [{ id: "m1", name: "Land dispute" }, { id: "m2", name: "Other" }],
      excerpts: [excerpt("land dispute/fir.txt", "fir"), excerpt("notes/land dispute notes.md", "Land dispute notes"), excerpt("other/notes.txt", "notes")],
    });
    const names = (await new WorkspaceExcerptContextProvider(value, "/w").listEligible("m1")).map((d) => d.name);
    expect(names).toEqual(["fir", "Land dispute notes"]);
  });

  it("takes every workspace file in a one-matter workspace, except one named like a matter document", async () => {
    const { value } = sources({
      documents: [doc("d1", "Witness list")],
      versions: { d1: [version("d1-v1")] },
      excerpts: [excerpt("a.txt", "witness list"), excerpt("b.txt", "Summary")],
    });
    const eligible = await new WorkspaceExcerptContextProvider(value, "/w").listEligible("m1");
    expect(eligible.map((d) => [d.name, d.statusLabel])).toEqual([
      ["Summary", "Readable workspace text"],
      ["Witness list", "Fully extracted"],
    ]);
  });

  it("an unnamed matter among several takes no workspace file", async () => {
    const { value } = sources({ matters: [{ id: "m1", name: "" }, { id: "m2", name: "Other" }], excerpts: [excerpt("x/notes.txt", "notes")] });
    expect(await new WorkspaceExcerptContextProvider(value, "/w").listEligible("m1")).toEqual([]);
  });

  it("labels versions and ranks names, 30 at most", async () => {
    const names = ["Witness list", "Bail application", "FIR copy", "Border map", "Tombstoned", "Scan"];
    const documents = names.map((name, index) => doc(`d${index}`, name));
    const versions: Record<string, unknown[]> = Object.fromEntries(documents.map((d) => [d.id, [version(`${d.id}-v1`)]]));
    versions.d4 = [version("d4-v1", { lifecycleState: "tombstoned" })];
    versions.d5 = [version("d5-v1", { extractionState: "needs_ocr" })];
    const { value } = sources({ documents, versions });
    const eligible = await new WorkspaceExcerptContextProvider(value, "/w").listEligible("m1");
    expect(eligible.map((d) => d.name)).toEqual(["Border map", "FIR copy", "Bail application", "Scan", "Tombstoned", "Witness list"]);
    expect(eligible.find((d) => d.name === "Tombstoned")).toMatchObject({ usable: false, statusLabel: "Version is tombstoned" });
    expect(eligible.find((d) => d.name === "Scan")?.statusLabel).toBe("OCR required before Copilot can read this file");

    const many = Array.from({ length: 40 }, (_, i) => doc(`e${i}`, `Exhibit ${String(i).padStart(2, "0")}`));
    expect(await new WorkspaceExcerptContextProvider(sources({ documents: many }).value, "/w").listEligible("m1")).toHaveLength(30);
  });

  it("asks the host again after a minute or an invalidation, and a failed scan is asked again", async () => {
    const { value, scan } = sources({ excerpts: [excerpt("a.txt", "A")] });
    const provider = new WorkspaceExcerptContextProvider(value, "/w");
    await provider.listEligible("m1");
    await provider.listEligible("m1");
    expect(scan).toHaveBeenCalledTimes(1);
    value.tick(EXCERPT_CACHE_MS);
    await provider.listEligible("m1");
    provider.invalidate();
    await provider.listEligible("m1");
    expect(scan).toHaveBeenCalledTimes(3);
    scan.mockRejectedValueOnce(new Error("scan failed"));
    provider.invalidate();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await provider.listEligible("m1")).toEqual([]);
    await provider.listEligible("m1");
    expect(scan).toHaveBeenCalledTimes(5);
  });
});

describe("WorkspaceExcerptContextProvider.loadExcerpts", () => {
  it("loads at most 12 of 20 ids, from the preview's text, cut at 12,000 characters", async () => {
    const documents = Array.from({ length: 20 }, (_, i) => doc(`d${i}`, `Doc ${String(i).padStart(2, "0")}`));
    const versions = Object.fromEntries(documents.map((d) => [d.id, [version(`${d.id}-v1`)]]));
    const { value, getPreview } = sources({ documents, versions, preview: (id) => ({ text: id === "d0-v1" ? "x".repeat(12_001) : `[Page 1]\nText of ${id}` }) });
    const provider = new WorkspaceExcerptContextProvider(value, "/w");
    const loaded = await provider.loadExcerpts("m1", documents.map((d) => `${d.id}-v1`));
    expect(loaded).toHaveLength(12);
    expect(getPreview).toHaveBeenCalledTimes(12);
    expect(loaded[0]).toMatchObject({ id: "d0-v1", documentId: "d0", title: "Doc 00", selected: true, truncated: true });
    expect(loaded[0].text).toHaveLength(12_000);
    expect(loaded[1]).toMatchObject({ text: "[Page 1]\nText of d1-v1", truncated: false });
    expect((await provider.loadExcerpts("m1", [])).map((e) => e.id)).toEqual(documents.slice(0, 12).map((d) => `${d.id}-v1`));
  });

  it("reads a workspace file from the cache and skips ids that are not eligible", async () => {
    const { value } = sources({ excerpts: [excerpt("fir.txt", "FIR", "The complaint")] });
    const loaded = await new WorkspaceExcerptContextProvider(value, "/w").loadExcerpts("m1", ["workspace:fir.txt", "elsewhere"]);
    expect(loaded).toEqual([{ id: "workspace:fir.txt", documentId: "workspace:fir.txt", title: "FIR", text: "The complaint", selected: true, truncated: false }]);
  });
});

describe("the matter-intelligence branch", () => {
  const enabled = { enabled: true, disabledReason: null, keys: [{ issuer: "i", signingKeyId: "k", issuerCapabilityDigest: "d", signatureAlgorithm: "ed25519", publicJwk: {} }] };
  const base = { workspacePath: "/w", cloudUrl: "http://127.0.0.1:1", accessToken: () => "token-1", workstationConfig: { tenantId: "t" } };

  it("builds the services with a receipt verifier over the keys and the session's token, or names why not", async () => {
    const create = vi.fn((options: BranchOptions) => ({ options }));
    const built = composeMatterIntelligence({ ...base, configuration: enabled as ConfigurationResult, create });
    expect(built.disabledReason).toBeNull();
    const options = create.mock.calls[0][0];
    expect(options).toMatchObject({ workspacePath: "/w", cloudUrl: "http://127.0.0.1:1", workstationConfig: { tenantId: "t" } });
    expect(options.receiptVerifier).toBeInstanceOf(ReceiptVerifier);
    await expect(options.credential.credential()).resolves.toBe("token-1");

    const refused = composeMatterIntelligence({ ...base, configuration: { enabled: false, disabledReason: "authenticated_credential_unavailable" }, create });
    expect(refused).toEqual({ services: null, disabledReason: "authenticated_credential_unavailable" });
    const throwing = composeMatterIntelligence({ ...base, configuration: enabled as ConfigurationResult, create: () => { throw new Error("bad"); } });
    expect(throwing).toEqual({ services: null, disabledReason: "invalid_production_configuration" });
    expect(create).toHaveBeenCalledOnce();
  });

  it("takes the tenant and organisation from the user's sign-in, else from the build", () => {
    const settings = { ...RUNTIME_SETTINGS, tenantId: "build-tenant", organizationId: "build-org" };
    expect(workstationIdentity({ id: "u1", app_metadata: { tenant_id: "t1", organization_id: "o1" } }, settings)).toMatchObject({ principalId: "u1", tenantId: "t1", organizationId: "o1" });
    expect(workstationIdentity({ id: "u1", app_metadata: {} }, settings)).toMatchObject({ tenantId: "build-tenant", organizationId: "build-org" });
    expect(workstationIdentity(null, settings).principalId).toBe("");
  });
});
