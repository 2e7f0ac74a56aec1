// The view's screens and panels over a controller driven by a fake projection: the fail-closed texts, the
// selection, the controls of each run state, the event list, the results and the review.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { later, matterIntelligenceDelivery } from "../../../test-support/matter-intelligence";
import type { MatterIntelligenceProjection } from "../matter";
import { IntelligenceController, type ControllerDeps } from "./controller";
import { MatterIntelligenceView, type IntelligenceMatter } from "./MatterIntelligenceView";

afterEach(cleanup);

const matter: IntelligenceMatter = {
  id: "m1",
  name: "Land dispute",
  revision: 3,
  files: [
    { id: "d1", name: "FIR copy.pdf", currentVersionId: "v1" },
    { id: "d2", name: "Lease.pdf", currentVersionId: "v2" },
  ],
};
const record = (state: string, events: unknown[] = []) => ({ matterId: "m1", desktopRequestId: "run-1", state, cloudRunId: "cloud-1", progressEvents: events });

function projection(change: Record<string, unknown> = {}) {
  return {
    config: {
      policy: { minimumConfidence: 0.35, transientIndexTtlSeconds: 900 },
      resourceBudget: { maxCostMicros: 10_000_000, currency: "USD", maxModelTotalTokens: 240_000 },
    },
    recover: vi.fn(async () => null),
    prepare: vi.fn(async () => ({ record: record("local_created"), task: { selectedDocumentSpans: [], authorizationReceipt: { signingKeyId: "key-1" } } })),
    submit: vi.fn(async () => record("submitted")),
    downloadAndPersist: vi.fn(),
    decide: vi.fn(async () => ({})),
    search: vi.fn(),
    ...change,
  } as unknown as MatterIntelligenceProjection;
}

const deps = (): ControllerDeps => ({ showToast: vi.fn(), setMatterRevision: vi.fn(), revisionOf: () => 3, profile: () => ({ id: "user-1" }) });

async function mount(options: { services?: MatterIntelligenceProjection | null; matter?: IntelligenceMatter | null; reason?: string | null; recovered?: unknown } = {}) {
  const services =
    options.services !== undefined ? options.services : projection(options.recovered ? { recover: vi.fn(async () => options.recovered) } : {});
  const controller = new IntelligenceController(deps());
  const shown = options.matter === undefined ? matter : options.matter;
  await act(() => controller.bind(services, shown?.id ?? ""));
  const view = (m: IntelligenceMatter | null) => (
    <MatterIntelligenceView matter={m} services={services} diagnostic={{ enabled: !!services, disabledReason: options.reason ?? null }} controller={controller} />
  );
  const result = render(view(shown));
  return { controller, services, rerender: (m: IntelligenceMatter | null) => result.rerender(view(m)) };
}

describe("MatterIntelligenceView", () => {
  it.each([
    ["desktop_runtime_unavailable", "Open this view in the desktop application."],
    ["workspace_unavailable", "Open a secured workspace first."],
    ["cloud_runtime_unconfigured", "The Cloud Runtime endpoint is not configured."],
    ["authenticated_credential_unavailable", "Sign in to acquire a Runtime credential."],
    ["receipt_trust_unconfigured", "Trusted Runtime receipt keys are not configured."],
    ["invalid_receipt_trust_configuration", "Runtime receipt trust configuration is invalid."],
    ["invalid_production_configuration", "The secure Runtime composition is not available."],
    [null, "The secure Runtime composition is not available."],
  ])("fails closed for %s", async (reason, text) => {
    await mount({ services: null, reason });
    expect(screen.getByText("Fail closed")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Matter Intelligence unavailable" })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("says what to do next when nobody is signed in", async () => {
    await mount({ services: null, reason: "authenticated_credential_unavailable" });
    expect(screen.getByText("Use Sign In in the profile menu; work offline stays local.")).toBeTruthy();
  });

  it("asks for a matter when none is active", async () => {
    await mount({ matter: null });
    expect(screen.getByRole("heading", { name: "Select a matter" })).toBeTruthy();
    expect(screen.getByText("Matter Intelligence is always bound to one active matter.")).toBeTruthy();
  });

  it("authorizes only a chosen selection, sends the pages read, and drops the selection with another matter", async () => {
    const { services, rerender } = await mount();
    const button = () => screen.getByRole("button", { name: "Review selection and acquire signed authorization" }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    expect(screen.getAllByText("Current version · immutable extracted spans")).toHaveLength(2);
    fireEvent.click(screen.getByRole("checkbox", { name: /Lease\.pdf/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /FIR copy\.pdf/ }));
    fireEvent.change(screen.getByLabelText(/Pages \(optional, comma-separated\)/), { target: { value: "3, 0, x, 2, 2.5, 7" } });
    expect(screen.getByText("No reviewed Research or Citation results selected. This is optional.")).toBeTruthy();
    expect(screen.getByText("$10.00")).toBeTruthy();
    expect(screen.getByText("900s")).toBeTruthy();

    rerender({ ...matter, id: "m2" });
    expect((screen.getByRole("checkbox", { name: /Lease\.pdf/ }) as HTMLInputElement).checked).toBe(false);
    expect(button().disabled).toBe(true);
    rerender(matter);

    fireEvent.click(screen.getByRole("checkbox", { name: /Lease\.pdf/ }));
    fireEvent.change(screen.getByLabelText(/Pages/), { target: { value: "3, 0, x, 2, 2.5, 7" } });
    await act(async () => fireEvent.click(button()));
    expect(services!.prepare).toHaveBeenCalledWith(expect.objectContaining({ documentVersionIds: ["v2"], pages: [3, 2, 7], matterRevision: 3 }));
    expect(screen.getByRole("heading", { name: "Ready to submit" })).toBeTruthy();
    expect(screen.getByText("Authorization verified")).toBeTruthy();
    expect(screen.getByText("key-1 signing key")).toBeTruthy();
  });

  const controls = [
    "Submit to Runtime",
    "Resume staging",
    "Refresh",
    "Pause",
    "Resume",
    "Retry",
    "Reconcile",
    "Cancel",
    "Verify and save bundle",
    "Restart with new authorization",
  ];
  it.each([
    ["local_created", ["Submit to Runtime", "Cancel"]],
    ["admission_pending", ["Submit to Runtime", "Cancel"]],
    ["admitted", ["Resume staging", "Cancel"]],
    ["staging", ["Resume staging", "Cancel"]],
    ["awaiting_approval", ["Refresh", "Cancel"]],
    ["downloaded", ["Cancel", "Verify and save bundle"]],
    ["submitted", ["Refresh", "Pause", "Cancel"]],
    ["cloud_running", ["Refresh", "Pause", "Cancel"]],
    ["paused", ["Resume", "Cancel"]],
    ["reconciliation_required", ["Refresh", "Retry", "Reconcile", "Cancel"]],
    ["result_ready", ["Cancel", "Verify and save bundle"]],
    ["failed", ["Restart with new authorization"]],
    ["cancelled", ["Restart with new authorization"]],
    ["expired", ["Restart with new authorization"]],
    ["acknowledged", []],
  ])("shows for a %s record the controls %j", async (state, shown) => {
    await mount({ recovered: { record: record(state), task: {} } });
    const group = screen.getByRole("group", { name: "Runtime controls" });
    expect(within(group).queryAllByRole("button").map((b) => b.textContent)).toEqual(controls.filter((c) => shown.includes(c)));
  });

  // A run found again at mount goes on the way an uninterrupted run would: each way forward calls its operation
  // with the recovered task and context and the record as stored.
  it.each([
    ["local_created", "Submit to Runtime", "submit"],
    ["admission_pending", "Submit to Runtime", "submit"],
    ["admitted", "Resume staging", "resumeStaging"],
    ["staging", "Resume staging", "resumeStaging"],
    ["downloaded", "Verify and save bundle", "downloadAndPersist"],
    ["result_ready", "Verify and save bundle", "downloadAndPersist"],
  ])("takes a run recovered in %s on with %s", async (state, label, operation) => {
    const recovered = { record: record(state), task: { taskType: "matter.intelligence.analyze" }, context: { manifest: {}, payload: {} } };
    const answer = { record: record("acknowledged"), delivery: matterIntelligenceDelivery(), saved: { reviewId: "rev-1", artefactVersionId: "av-1" } };
    const services = projection({
      recover: vi.fn(async () => recovered),
      submit: vi.fn(async () => record("submitted")),
      resumeStaging: vi.fn(async () => record("submitted")),
      downloadAndPersist: vi.fn(async () => answer),
    });
    await mount({ services });
    expect(screen.getByRole("heading", { name: "Recovered interrupted run" })).toBeTruthy();
    await act(async () => fireEvent.click(within(screen.getByRole("group", { name: "Runtime controls" })).getByRole("button", { name: label })));
    const call = (services as unknown as Record<string, ReturnType<typeof vi.fn>>)[operation];
    expect(call).toHaveBeenCalledTimes(1);
    if (operation === "downloadAndPersist") {
      expect(call).toHaveBeenCalledWith(expect.objectContaining({ matterId: "m1", prepared: recovered, record: recovered.record }));
      expect(screen.getByRole("heading", { name: "Proposal review" })).toBeTruthy();
    } else {
      expect(call).toHaveBeenCalledWith("m1", recovered);
      expect(screen.getByRole("heading", { name: "Submitted" })).toBeTruthy();
    }
  });

  it("offers the submission of a run just authorized once, in its callout", async () => {
    const { services } = await mount();
    fireEvent.click(screen.getByRole("checkbox", { name: /Lease\.pdf/ }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Review selection and acquire signed authorization" })));
    expect(screen.getAllByRole("button", { name: "Submit to Runtime" })).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Submit to Runtime" })));
    expect(services!.submit).toHaveBeenCalledTimes(1);
  });

  it("lists the last 8 of 20 events and the run's accounting", async () => {
    const events = Array.from({ length: 20 }, (_, i) => ({ sequence: i + 1, stage: `stage-${i + 1}`, hashes: i === 19 ? ["h"] : ["h", "h"] }));
    events[19] = { ...events[19], tokenUsage: { total: 1234 }, cost: { micros: 12_345, currency: "EUR" } } as never;
    await mount({ recovered: { record: record("cloud_running", events), task: {} } });
    expect(screen.getByRole("heading", { name: "Recovered interrupted run" })).toBeTruthy();
    const items = within(screen.getByRole("list", { name: "Safe Runtime events" })).getAllByRole("listitem");
    expect(items.map((item) => item.querySelector("strong")!.textContent)).toEqual(events.slice(12).map((e) => e.stage.replace("-", " ")));
    expect(items[7].textContent).toContain("#20 · 1 integrity hash");
    expect(items[0].textContent).toContain("2 integrity hashes");
    const meter = screen.getByRole("list", { name: "Run accounting" }).textContent;
    expect(meter).toContain("Stage stage 20");
    expect(meter).toContain("Tokens 1,234");
    expect(meter).toContain("Cost 0.0123 EUR");
    expect(meter).toContain("Events 20");
  });

  async function withResults(deliveryValue: Record<string, unknown>) {
    const services = projection({
      recover: vi.fn(async () => ({ record: record("result_ready"), task: {} })),
      downloadAndPersist: vi.fn(async () => ({ record: record("acknowledged"), delivery: deliveryValue, saved: { reviewId: "rev-1", artefactVersionId: "av-1" } })),
    });
    const mounted = await mount({ services });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify and save bundle" })));
    return mounted;
  }

  it("shows a delivery's items as text, and no concept index as expired", async () => {
    const delivery = matterIntelligenceDelivery() as { componentArtifacts: Array<Record<string, unknown>> };
    delivery.componentArtifacts = delivery.componentArtifacts.filter((artifact) => artifact.componentType !== "semantic_concepts");
    (delivery.componentArtifacts[0].items as Array<Record<string, unknown>>)[0].title = "<b>Planted</b>";
    await withResults(delivery);
    expect(screen.getByRole("heading", { name: "Proposal review" })).toBeTruthy();
    expect(screen.getByText("<b>Planted</b>").tagName).toBe("H4");
    const input = screen.getByLabelText("Search transient semantic concepts") as HTMLInputElement;
    expect(input.placeholder).toBe("Index expired");
    expect(input.disabled).toBe(true);
    expect(screen.getByText("No transient index; no local embeddings are stored.")).toBeTruthy();
  });

  it("keeps both decision buttons disabled once the proposal is decided", async () => {
    const { services } = await withResults(matterIntelligenceDelivery());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Accept reviewed proposal" })));
    expect(services!.decide).toHaveBeenCalledWith(expect.objectContaining({ reviewId: "rev-1", decision: "approved", decidedBy: "user-1" }));
    for (const name of ["Accept reviewed proposal", "Reject proposal"]) expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Review approved; no canonical entity or timeline mutation occurred.")).toBeTruthy();
  });

  const approvedBundle = {
    bundleId: "bundle-1", title: "Matter intelligence 2026-03-01T09:30:00Z", digest: "sha256:b", completedAt: "2026-03-01T09:30:00Z",
    confidence: { score: 0.82 }, counts: { total: 3 },
    facts: [{ id: "f1", title: "fact", detail: "The lease was signed on 5 January 2024.", provenance: { evidence: [{ quote: "signed on 5 January 2024" }] } }],
    timeline: [{ id: "t1", title: "Lease signed", detail: "2024-01-05", provenance: { evidence: [] } }],
    summaries: [], entities: [], issues: [], conflicts: [], gaps: [], health: [],
    provenance: { sourceAnchors: [{ anchorId: "a1" }], verifiedPriorResultIds: [], executionManifestDigest: "sha256:e" },
  };

  it("lists the matter's approved bundles, opens one again with its items, and closes it", async () => {
    const listBundles = vi.fn(async () => [approvedBundle]);
    await mount({ services: projection({ listBundles }) });
    expect(listBundles).toHaveBeenCalledWith("m1");
    const listed = within(screen.getByRole("list", { name: "Approved bundles" })).getAllByRole("listitem");
    expect(listed.map((item) => item.querySelector("strong")!.textContent)).toEqual([approvedBundle.title]);
    expect(listed[0].textContent).toContain("3 derived items · confidence 82%");
    fireEvent.click(screen.getByRole("button", { name: `Open ${approvedBundle.title}` }));
    expect(screen.getByRole("heading", { name: approvedBundle.title })).toBeTruthy();
    expect(screen.getByText("The lease was signed on 5 January 2024.")).toBeTruthy();
    expect(screen.getByText("signed on 5 January 2024").tagName).toBe("BLOCKQUOTE");
    expect(screen.getByRole("heading", { name: "Timeline" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Gaps" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close bundle" }));
    expect(screen.getByRole("list", { name: "Approved bundles" })).toBeTruthy();
  });

  it("lists a bundle approved in the view once it is approved, and none while a listing fails", async () => {
    const listBundles = vi.fn(async () => Promise.reject(new Error("persistence"))) as ReturnType<typeof vi.fn>;
    const services = projection({
      listBundles,
      recover: vi.fn(async () => ({ record: record("result_ready"), task: {} })),
      downloadAndPersist: vi.fn(async () => ({ record: record("acknowledged"), delivery: matterIntelligenceDelivery(), saved: { reviewId: "rev-1", artefactVersionId: "av-1" } })),
    });
    await mount({ services });
    expect(screen.queryByRole("list", { name: "Approved bundles" })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify and save bundle" })));
    listBundles.mockImplementation(async () => [approvedBundle]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Accept reviewed proposal" })));
    expect(within(screen.getByRole("list", { name: "Approved bundles" })).getAllByRole("listitem")).toHaveLength(1);
  });

  it("shows a failed step's code in words, without its Error: prefix", async () => {
    await mount({ services: projection({ prepare: vi.fn(async () => Promise.reject(new Error("Error: matter_intelligence_minimum_input_unmet"))) }) });
    fireEvent.click(screen.getByRole("checkbox", { name: /Lease\.pdf/ }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Review selection and acquire signed authorization" })));
    expect(screen.getByRole("alert").textContent).toBe("The selection does not hold enough text to analyse. Add pages that have extracted text.");
  });
});

// Every screen of a run names documents, places, states and results in words: no reason code, no internal id
// (a document version, an anchor or an extraction generation) and no JSON reaches a person.
describe("MatterIntelligenceView in words", () => {
  const LEASE = "document-version:075d";
  const FIR = "document-version:2a91";
  const named: IntelligenceMatter = {
    ...matter,
    files: [
      { id: "document:fir", name: "FIR copy.pdf", currentVersionId: FIR },
      { id: "document:lease", name: "Lease.pdf", currentVersionId: LEASE },
    ],
  };
  const span = (ordinal: number, page: number, paragraph: number) => ({
    anchorId: `extraction-generation:65336e:${ordinal}`,
    documentId: "document:lease",
    documentVersionId: LEASE,
    extractionGenerationId: "extraction-generation:65336e",
    offsetUnit: "utf8_byte",
    pageStart: page,
    pageEnd: page,
    paragraphStart: paragraph,
    paragraphEnd: paragraph,
    startOffset: 0,
    endOffset: 3320,
  });
  const spans = [span(0, 2, 0), span(1, 3, 4)];
  const omission = { documentId: "document:fir", documentVersionId: FIR, reason: "extraction_incomplete" };
  const task = { selectedDocumentSpans: spans, documentOmissions: [omission], priorResultReferences: [], authorizationReceipt: { signingKeyId: "key-1" } };
  const UNREADABLE = [/\b[a-z]+(?:_[a-z]+)+\b/, /document-version:/, /extraction-generation:/, /\{"/];
  const unreadable = (text: string) => UNREADABLE.map((pattern) => pattern.exec(text)?.[0]).filter(Boolean);

  /** A delivery bound to the spans: every item cites the first span, the concept search finds the second. */
  function citedDelivery() {
    const delivery = matterIntelligenceDelivery() as { bundle: Record<string, any>; componentArtifacts: Array<Record<string, any>> }; // eslint-disable-line @typescript-eslint/no-explicit-any
    delivery.bundle.provenance = { ...delivery.bundle.provenance, sourceAnchors: spans };
    for (const artifact of delivery.componentArtifacts) {
      if (artifact.componentType === "semantic_concepts") artifact.items[0].descriptor.expiresAt = new Date(Date.now() + 3_600_000).toISOString();
      for (const item of artifact.items ?? []) {
        if (!item.provenance) continue;
        item.provenance = {
          ...item.provenance,
          sourceAnchorIds: [spans[0].anchorId, "extraction-generation:other:9"],
          extractionGenerationIds: ["extraction-generation:65336e"],
          verifiedPriorResultIds: ["prior-result:1"],
          derivationStageId: "entity_extraction",
          evidenceSlices: [{ anchorId: spans[0].anchorId, relativeStart: 0, relativeEnd: 5, exactQuote: "Hello" }],
        };
      }
    }
    return delivery;
  }
  const conceptResult = {
    indexId: "index-1",
    itemId: "concept-1",
    concept: "lease",
    labels: ["lease", "tenancy"],
    relatedItemIds: ["fact-1", "claim-1"],
    confidence: { score: 0.9, band: "high" },
    provenance: { sourceAnchorIds: [spans[1].anchorId] },
    evidenceSlices: [{ anchorId: spans[1].anchorId, exactQuote: "the lease of the shop" }],
  };

  async function authorized() {
    await mount({ matter: named, services: projection({ prepare: vi.fn(async () => ({ record: record("local_created"), task })) }) });
    fireEvent.click(screen.getByRole("checkbox", { name: /Lease\.pdf/ }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Review selection and acquire signed authorization" })));
  }
  async function recovered(state: string, cloudState?: string) {
    const events = [{ sequence: 1, stage: "entity_extraction", eventType: "run.progress", hashes: [] }];
    await mount({ matter: named, recovered: { record: { ...record(state, events), cloudState }, task } });
  }
  async function results() {
    const services = projection({
      recover: vi.fn(async () => ({ record: record("result_ready"), task })),
      downloadAndPersist: vi.fn(async () => ({ record: record("acknowledged"), delivery: citedDelivery(), saved: { reviewId: "rev-1", artefactVersionId: "av-1" } })),
      search: vi.fn(async () => ({ results: [conceptResult], expiresAt: later })),
    });
    await mount({ matter: named, services });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify and save bundle" })));
    fireEvent.change(screen.getByLabelText("Search transient semantic concepts"), { target: { value: "lease" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Search" })));
    const disclosure = screen.getAllByText("Evidence and provenance")[0].closest("details")!;
    disclosure.open = true;
    fireEvent(disclosure, new Event("toggle"));
  }
  async function opened() {
    const approvedBundle = {
      bundleId: "bundle-1", title: "Matter intelligence of 1 March", digest: "sha256:b", completedAt: "2026-03-01T09:30:00Z", confidence: { score: 0.82 },
      counts: { total: 1 }, facts: [] as unknown[], summaries: [], entities: [], timeline: [], issues: [], conflicts: [], gaps: [], health: [],
      provenance: { sourceAnchors: [] as unknown[], verifiedPriorResultIds: [] as string[], executionManifestDigest: "sha256:e" },
    };
    const bundle = { ...approvedBundle, provenance: { ...approvedBundle.provenance, sourceAnchors: spans, verifiedPriorResultIds: ["prior-result:1"] } };
    bundle.facts = [{ id: "f1", title: "fact", detail: "The lease was signed on 5 January 2024.", provenance: { evidence: [{ anchorId: spans[1].anchorId, quote: "signed on 5 January 2024", start: 4, end: 28 }] } }];
    await mount({ matter: named, services: projection({ listBundles: vi.fn(async () => [bundle]) }) });
    fireEvent.click(screen.getByRole("button", { name: `Open ${bundle.title}` }));
  }

  it.each([
    ["the selection", () => mount({ matter: named }), ["Current version · immutable extracted spans"]],
    ["an authorized run", authorized, ["Lease.pdf, page 2", "Lease.pdf, page 3, paragraph 4", "FIR copy.pdf: no extracted text on the selected pages"]],
    ["a run running in the cloud", () => recovered("cloud_running", "running"), ["Running", "Stage entity extraction"]],
    ["a run to be reconciled", () => recovered("reconciliation_required"), ["To be checked with the Runtime"]],
    ["a downloaded run", () => recovered("downloaded"), ["Result downloaded, not verified yet"]],
    [
      "the results, a concept search and an item's provenance",
      results,
      [
        "lease",
        "Labelslease, tenancy",
        "Found inLease.pdf, page 3, paragraph 4",
        "Related2 derived items",
        "SourcesLease.pdf, page 2, A passage of the matter's documents",
        "Extracted textThe text extracted from Lease.pdf",
        "Verified prior results1 reviewed result",
        "Derivation stageentity extraction",
        "Lease.pdf, page 2, characters 1-5",
      ],
    ],
    ["an opened approved bundle", opened, ["Source documentsLease.pdf", "Verified prior results1 reviewed result", "Lease.pdf, page 3, paragraph 4, characters 5-28"]],
  ])("shows %s in words", async (_screen, show, words) => {
    await show();
    const text = document.body.textContent ?? "";
    for (const said of words) expect(text).toContain(said);
    expect(unreadable(text)).toEqual([]);
  });

  it("shows a failed concept search in words", async () => {
    const services = projection({
      recover: vi.fn(async () => ({ record: record("result_ready"), task })),
      downloadAndPersist: vi.fn(async () => ({ record: record("acknowledged"), delivery: citedDelivery(), saved: { reviewId: "rev-1", artefactVersionId: "av-1" } })),
      search: vi.fn(async () => Promise.reject(new Error("matter_intelligence_search_unavailable"))),
    });
    await mount({ matter: named, services });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify and save bundle" })));
    fireEvent.change(screen.getByLabelText("Search transient semantic concepts"), { target: { value: "lease" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Search" })));
    expect(within(screen.getByRole("search")).getByRole("alert").textContent).toBe(
      "Searching the matter's documents is not available now. Select pages by number instead.",
    );
  });
});
