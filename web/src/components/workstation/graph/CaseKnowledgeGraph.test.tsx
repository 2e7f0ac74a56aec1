import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { matterStore } from "../../../lib/matter";
import { removeFakeHost, type FakeRepository, type HostCall } from "../../../test-support/fake-host";
import { drawnEdges } from "../../../test-support/graph-drawing";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { eachWorkstationHarness } from "../../../test-support/workstation-harness";
import { useMatter } from "../matter";
import { CaseKnowledgeGraph, DELETE_TITLE } from "./CaseKnowledgeGraph";

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
  matterStore.setState({ toast: null });
});

const doc = (repo: FakeRepository, id: string, name: string, matterId = "m-1") =>
  repo.documents.push({ id, matterId, name, sourcePath: `/cases/${name}`, currentVersionId: `${id}-v1` });
const storedNode = (id: string, label: string, matterId = "m-1") => ({ id, matterId, nodeType: "witness", label, summary: "Saw the accused", details: "PW-3 at para 4", x: 120, y: 80, createdAt: "" });
const queryOf = (call: HostCall) => (call.args as { envelope?: { query?: { type?: string; matterId?: string } } })?.envelope?.query;
const payloads = (repo: FakeRepository) => repo.commands.map((c) => c.envelope as { payload: Record<string, any> } & Record<string, unknown>);
const node = (label: string) => screen.getByRole("button", { name: new RegExp(`^${label.replace(/[.()]/g, "\\$&")} \\(`) });

function Switcher() {
  const { switchMatter } = useMatter();
  return <button onClick={() => void switchMatter("m-2")}>to m-2</button>;
}

async function openGraph(seed: (repo: FakeRepository) => void = () => {}, options = {}) {
  const mounted = await mountMatterPanel(
    <>
      <Switcher />
      <CaseKnowledgeGraph />
    </>,
    (repo) => {
      doc(repo, "d1", "FIR.pdf");
      repo.records.citations.push({ id: "c1", matterId: "m-1", legalPropositionId: null, documentId: null, sourceSnapshotId: null, section: "S. 302", act: "Indian Penal Code", status: "unverified", equivalent: "", changeNote: "", sourceReference: "", createdAt: "" });
      seed(repo);
    },
    options,
  );
  await waitFor(() => expect(mounted.calls.some((c) => queryOf(c)?.type === "manualGraphList")).toBe(true));
  return mounted;
}

describe("CaseKnowledgeGraph", () => {
  it("draws the derived and the stored graph; a node takes the focus and Enter selects it for the inspector", async () => {
    await openGraph((repo) => {
      repo.records.graphNodes.push(storedNode("node-1", "PW-3 Statement <b>x</b>"));
      repo.records.graphEdges.push(
        { id: "edge-1", matterId: "m-1", sourceNodeId: "dyn-file-d1", targetNodeId: "node-1", relationshipType: "CONTRADICTS", label: "Contradictory Link", createdAt: "" },
        { id: "edge-2", matterId: "m-1", sourceNodeId: "dyn-cite-gone", targetNodeId: "node-1", relationshipType: "PROVES", label: "", createdAt: "" },
      );
    });
    await waitFor(() => expect(node("PW-3 Statement <b>x</b>")).toBeTruthy());
    const cards = within(screen.getByRole("group", { name: "Graph nodes" })).getAllByRole("button");
    expect(cards.map((c) => [c.getAttribute("aria-label"), c.getAttribute("tabindex")])).toEqual([
      ["Recovery suit (matter)", "0"],
      ["FIR.pdf (document)", "0"],
      ["S. 302 Indian Penal Code (statute)", "0"],
      ["PW-3 Statement <b>x</b> (witness)", "0"],
    ]);
    expect(drawnEdges()).toEqual(["e-dyn-dyn-cite-c1", "e-dyn-dyn-file-d1", "edge-1"]);
    expect(cards[0].getAttribute("aria-pressed")).toBe("true");
    const inspector = screen.getByRole("complementary", { name: "Node inspector" });
    expect(within(inspector).getByText("Client: A. Rao Court: N/A Case Number: N/A", { normalizer: (t) => t.replace(/\s+/g, " ") })).toBeTruthy();
    cards[3].focus();
    expect(document.activeElement).toBe(cards[3]);
    fireEvent.keyDown(cards[3], { key: "Enter" });
    expect(cards[3].getAttribute("aria-pressed")).toBe("true");
    expect(within(inspector).getByRole("heading", { name: "PW-3 Statement <b>x</b>" })).toBeTruthy();
    expect(inspector.querySelector("b")).toBeNull();
    expect(within(inspector).getByText("Relational Connections (1)")).toBeTruthy();
    expect(within(inspector).getByText("CONTRADICTS").parentElement!.textContent).toBe("CONTRADICTS FIR.pdf");
    expect(cards[3].querySelector(".kg-card-label")!.textContent).toBe("PW-3 Statement <…");
  });

  it("zooms by wheel about the pointer within its limits and by the buttons, changing the svg's transform alone", async () => {
    await openGraph();
    await waitFor(() => expect(node("FIR.pdf")).toBeTruthy());
    const svg = screen.getByRole("group", { name: "Graph nodes" });
    const canvas = svg.parentElement!;
    const view = () => {
      const [x, y, zoom] = /^translate\((.+)px, (.+)px\) scale\((.+)\)$/.exec(svg.style.transform)!.slice(1).map(Number);
      return { x, y, zoom };
    };
    const under = ({ x, y, zoom }: ReturnType<typeof view>) => [(200 - x) / zoom, (100 - y) / zoom].map((v) => Math.round(v * 1e6) / 1e6);
    await act(() => new Promise(requestAnimationFrame));
    const fitted = view();
    const changed = new Set<string>();
    const observer = new MutationObserver((records) => records.forEach((r) => changed.add(`${(r.target as Element).getAttribute("class")} ${r.attributeName}`)));
    observer.observe(canvas, { subtree: true, attributes: true, childList: true, characterData: true });

    for (let i = 0; i < 30; i++) fireEvent.wheel(canvas, { deltaY: -100, clientX: 200, clientY: 100 });
    expect(view().zoom).toBe(4);
    expect(under(view())).toEqual(under(fitted));
    fireEvent.click(screen.getByRole("button", { name: "Zoom In" }));
    expect(view().zoom).toBe(4);
    fireEvent.click(screen.getByRole("button", { name: "Zoom Out" }));
    expect(view().zoom).toBeCloseTo(4 / 1.2);
    for (let i = 0; i < 30; i++) fireEvent.wheel(canvas, { deltaY: 100, clientX: 200, clientY: 100 });
    expect(view().zoom).toBe(0.25);
    fireEvent.click(screen.getByRole("button", { name: "Reset View" }));
    expect(view()).toEqual(fitted);
    await Promise.resolve();
    observer.disconnect();
    expect([...changed]).toEqual(["kg-svg style"]);
  });

  it("deletes a node from this view only, never the root", async () => {
    const { repo, toast } = await openGraph();
    await waitFor(() => expect(node("FIR.pdf")).toBeTruthy());
    const remove = screen.getByRole("button", { name: "Delete Entity Node" });
    expect(remove.getAttribute("title")).toBe(DELETE_TITLE);
    fireEvent.click(remove);
    expect(toast()).toEqual({ message: "The root matter cannot be deleted", type: "error" });
    fireEvent.keyDown(node("FIR.pdf"), { key: " " });
    fireEvent.click(screen.getByRole("button", { name: "Delete Entity Node" }));
    expect(toast()).toEqual({ message: "Entity deleted", type: "success" });
    expect(screen.queryByRole("button", { name: /^FIR\.pdf/ })).toBeNull();
    expect(drawnEdges()).toEqual(["e-dyn-dyn-cite-c1"]);
    expect(repo.commands).toEqual([]);
  });

  it("stores a new node and a link through the matter queue with clock ids, and refuses a link that exists", async () => {
    const { repo, toast } = await openGraph();
    await waitFor(() => expect(node("FIR.pdf")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "+ Add Entity Node" }));
    const form = screen.getByRole("form", { name: "Create Entity Node" });
    fireEvent.change(within(form).getByLabelText("Entity Label"), { target: { value: "  " } });
    fireEvent.submit(form);
    expect(toast()).toEqual({ message: "Node label is required", type: "error" });
    fireEvent.change(within(form).getByLabelText("Entity Label"), { target: { value: "PW-3 " } });
    fireEvent.change(within(form).getByLabelText("Entity Type"), { target: { value: "witness" } });
    fireEvent.submit(form);
    await waitFor(() => expect(toast()).toEqual({ message: 'Entity "PW-3 " added to graph', type: "success" }));
    const added = payloads(repo)[0];
    expect(added).toMatchObject({
      scope: { scopeType: "matter", scopeId: "m-1" },
      entity: { entityType: "manualGraphNode", entityId: added.payload.id },
      expectedRevision: 0,
      payload: { type: "manualGraphAddNode", matterId: "m-1", nodeType: "witness", label: "PW-3 ", summary: "No summary provided.", details: "No additional details provided." },
    });
    expect(added.payload.id).toMatch(/^node-\d{13}-[0-9a-f]{8}$/);
    expect(Number.isFinite(added.payload.x) && Number.isFinite(added.payload.y)).toBe(true);
    expect(matterStore.getState().matters[0].revision).toBe(1);
    expect(node("PW-3").getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(screen.getByRole("button", { name: "+ Add Connection Link" }));
    const link = screen.getByRole("form", { name: "Create Connection Link" });
    const choose = (label: string, value: string) => fireEvent.change(within(link).getByLabelText(label), { target: { value } });
    expect(within(link).getAllByRole("option").slice(0, 3).map((o) => o.textContent)).toEqual(["Select source...", "Recovery suit (matter)", "FIR.pdf (document)"]);
    fireEvent.submit(link);
    expect(toast()).toEqual({ message: "Both source and target nodes must be selected", type: "error" });
    choose("Source Node", "dyn-file-d1");
    choose("Target Node", "dyn-file-d1");
    fireEvent.submit(link);
    expect(toast()).toEqual({ message: "Cannot link a node to itself", type: "error" });
    choose("Target Node", "m-1");
    fireEvent.submit(link);
    expect(toast()).toEqual({ message: "A connection between these entities already exists", type: "error" });
    choose("Target Node", "dyn-cite-c1");
    choose("Link Type / Relation", "CORROBORATES");
    fireEvent.submit(link);
    await waitFor(() => expect(toast()).toEqual({ message: 'Linked "FIR.pdf" to "S. 302 Indian Penal Code"', type: "success" }));
    expect(payloads(repo)[1]).toMatchObject({
      entity: { entityType: "manualGraphEdge" },
      expectedRevision: 1,
      payload: { type: "manualGraphAddEdge", matterId: "m-1", sourceNodeId: "dyn-file-d1", targetNodeId: "dyn-cite-c1", relationshipType: "CORROBORATES", label: "Corroborating Link" },
    });
    expect(payloads(repo)[1].payload.id).toMatch(/^edge-\d{13}-[0-9a-f]{8}$/);
    expect(repo.records.graphEdges).toHaveLength(1);
  });

  it("on a revision conflict reloads the stored graph, shows the failure and does not add the node", async () => {
    const { repo, toast } = await openGraph();
    await waitFor(() => expect(node("FIR.pdf")).toBeTruthy());
    // Another window adds a node and moves the revision on.
    repo.records.graphNodes.push(storedNode("node-other", "From elsewhere"));
    repo.bump("matter:m-1");
    fireEvent.click(screen.getByRole("button", { name: "+ Add Entity Node" }));
    fireEvent.change(screen.getByLabelText("Entity Label"), { target: { value: "Mine" } });
    fireEvent.submit(screen.getByRole("form", { name: "Create Entity Node" }));
    await waitFor(() => expect(toast()?.type).toBe("error"));
    await waitFor(() => expect(node("From elsewhere")).toBeTruthy());
    expect(screen.queryByRole("button", { name: /^Mine/ })).toBeNull();
    expect(screen.getByRole("form", { name: "Create Entity Node" })).toBeTruthy();
  });

  it("drops a slow stored graph of the previous matter", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { calls } = await openGraph(
      (repo) => {
        repo.matters.push({ ...repo.matters[0], id: "m-2", name: "Second matter" });
        repo.revisions.set("matter:m-2", 0);
        repo.records.graphNodes.push(storedNode("node-m1", "Only in m-1"), storedNode("node-m2", "Only in m-2", "m-2"));
      },
      { gate: (call: HostCall) => (queryOf(call)?.type === "manualGraphList" && queryOf(call)?.matterId === "m-1" ? held : undefined) },
    );
    fireEvent.click(screen.getByText("to m-2"));
    await waitFor(() => expect(node("Only in m-2")).toBeTruthy());
    await act(async () => {
      release();
      await held;
    });
    await waitFor(() => expect(calls.filter((c) => queryOf(c)?.type === "manualGraphList")).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByRole("button", { name: /^Only in m-1/ })).toBeNull();
    expect(node("Second matter")).toBeTruthy();
  });

  it("logs a failed load and keeps the derived graph", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { toast } = await openGraph((repo) => {
      const answer = repo.answer.bind(repo);
      repo.answer = async (call) => {
        if (queryOf(call)?.type === "manualGraphList") throw { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };
        return answer(call);
      };
    });
    await waitFor(() => expect(warn).toHaveBeenCalledWith("Failed to load manual graph records", expect.anything()));
    expect(node("FIR.pdf")).toBeTruthy();
    expect(toast()).toBeNull();
  });

  it("says it is loading until the matter's lists have come", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await mountMatterPanel(<CaseKnowledgeGraph />, () => {}, { waitLoaded: false, gate: (call) => (queryOf(call)?.type === "citationList" ? held : undefined) });
    expect(screen.getByRole("status").textContent).toBe("Loading case graph...");
    release();
    await waitFor(() => expect(node("Recovery suit")).toBeTruthy());
  });
});

describe("CaseKnowledgeGraph without a matter", () => {
  const harness = eachWorkstationHarness();
  it("shows the empty state, whose buttons open the node form and the evidence view", async () => {
    await harness().mount(<CaseKnowledgeGraph />);
    expect(screen.getByRole("heading", { name: "No entities mapped yet" })).toBeTruthy();
    const views: unknown[] = [];
    const listen = (event: Event) => views.push((event as CustomEvent).detail);
    window.addEventListener("ombra-set-view", listen);
    fireEvent.click(screen.getByRole("button", { name: "Ingest documents" }));
    window.removeEventListener("ombra-set-view", listen);
    expect(views).toEqual(["evidence"]);
    fireEvent.click(screen.getByRole("button", { name: "Add first entity" }));
    fireEvent.change(screen.getByLabelText("Entity Label"), { target: { value: "Loose note" } });
    fireEvent.submit(screen.getByRole("form", { name: "Create Entity Node" }));
    await waitFor(() => expect(node("Loose note")).toBeTruthy());
    expect(harness().repo.commands).toEqual([]);
  });
});
