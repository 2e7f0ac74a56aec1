import { describe, expect, it } from "vitest";
import { connectedRelations, deriveMatterGraph, filterGraph, mergeManualGraph, type GraphEdge, type GraphNode } from "./graph-model";

const matter = {
  id: "m-1",
  name: "Sharma v. State",
  client: "R. Sharma",
  court: "",
  caseNumber: "BA 12/2026",
  files: [
    { id: "d1", name: "FIR.pdf", path: "", currentVersionId: null, size: 2048, createdAt: "", extension: "pdf" },
    { id: "d2", name: "", path: "", currentVersionId: null, size: null, createdAt: "", extension: "" },
    { id: "", name: "Notes.docx", path: "", currentVersionId: null, size: null, createdAt: "", extension: "docx" },
  ],
  citations: [
    { id: "c1", matterId: "m-1", legalPropositionId: null, documentId: null, sourceSnapshotId: null, section: "S. 302", act: "Indian Penal Code", status: "mapping-suggested", equivalent: "S. 103 BNS", changeNote: "", sourceReference: "" },
  ],
  chronology: [],
  deadlines: [
    { id: "dl1", matterId: "m-1", label: "Bail hearing", date: "2026-02-01", type: "hearing", notified: false },
    { id: "dl2", matterId: "m-1", label: "", date: "", type: "", notified: false },
  ],
};

describe("deriveMatterGraph", () => {
  it("gives the root and one node per record, each joined to the root, with the ids, labels and details of its row", () => {
    const { nodes, edges } = deriveMatterGraph(matter);
    expect(nodes.map((n) => [n.id, n.type, n.label, n.summary, n.details])).toEqual([
      ["m-1", "matter", "Sharma v. State", "Matter: Sharma v. State", "Client: R. Sharma\nCourt: N/A\nCase Number: BA 12/2026"],
      ["dyn-file-d1", "document", "FIR.pdf", "Workspace Document: FIR.pdf", "File size: 2048. Extension: pdf"],
      ["dyn-file-d2", "document", "File", "Workspace Document: File", "File size: Unknown bytes. Extension: PDF"],
      ["dyn-file-2", "document", "Notes.docx", "Workspace Document: Notes.docx", "File size: Unknown bytes. Extension: docx"],
      ["dyn-cite-c1", "statute", "S. 302 Indian Penal Code", "Citation: S. 302 Indian Penal Code", "Equivalent Act: S. 103 BNS"],
      ["dyn-dl-dl1", "event", "Bail hearing", "Deadline: Bail hearing", "Date: 2026-02-01. Type: hearing"],
      ["dyn-dl-dl2", "event", "Deadline", "Deadline: Deadline", "Date: Unknown. Type: N/A"],
    ]);
    expect(edges).toHaveLength(6);
    expect(edges[0]).toEqual({ id: "e-dyn-dyn-file-d1", source: "m-1", target: "dyn-file-d1", type: "REFERENCES", label: "Case Document" });
    expect(new Set(edges.map((e) => `${e.source} ${e.type}`))).toEqual(new Set(["m-1 REFERENCES"]));
    expect(edges.map((e) => e.label).slice(3)).toEqual(["Case Statute", "Case Deadline", "Case Deadline"]);
    expect([nodes[0].x, nodes[0].y, Math.round(nodes[4].x), Math.round(nodes[4].y)]).toEqual([400, 300, 670, 300]);
  });

  it("names a nameless root and takes a citation's change note as its details; no matter gives no graph", () => {
    const { nodes } = deriveMatterGraph({ ...matter, id: "", name: "", files: [], deadlines: [], citations: [{ ...matter.citations[0], changeNote: "Punishment for murder." }], chronology: [{ id: "e1", matterId: "", documentId: null, date: "", event: "", sourceReference: "", source: "" }] });
    expect(nodes.map((n) => [n.id, n.label, n.details.split("\n")[0]])).toEqual([
      ["matter-root", "Untitled Matter", "Client: R. Sharma"],
      ["dyn-cite-c1", "S. 302 Indian Penal Code", "Punishment for murder."],
      ["dyn-chrono-e1", "Event", "Date: Unknown. Source: N/A"],
    ]);
    expect(deriveMatterGraph(null)).toEqual({ nodes: [], edges: [] });
  });
});

const n = (id: string, type: string, label = id, summary = "", manual?: boolean): GraphNode => ({ id, type, label, summary, details: "", x: 0, y: 0, ...(manual ? { manual } : {}) });
const e = (id: string, source: string, target: string, type = "REFERENCES", manual?: boolean): GraphEdge => ({ id, source, target, type, label: "", ...(manual ? { manual } : {}) });

describe("mergeManualGraph", () => {
  it("keeps the derived part, replaces the manual part with the stored graph and drops stored edges without both ends", () => {
    const merged = mergeManualGraph(
      [n("root", "matter"), n("dyn-file-d1", "document"), n("node-old", "party", "old", "", true)],
      [e("e-dyn-dyn-file-d1", "root", "dyn-file-d1"), e("edge-old", "root", "node-old", "PROVES", true)],
      {
        revision: 7,
        nodes: [{ id: "node-1", nodeType: "witness", label: "PW-3", summary: "Saw it", details: "", x: "12.5" as unknown as number, y: 40 }],
        edges: [
          { id: "edge-1", sourceNodeId: "dyn-file-d1", targetNodeId: "node-1", relationshipType: "CONTRADICTS", label: "Contradictory Link" },
          { id: "edge-gone", sourceNodeId: "dyn-cite-removed", targetNodeId: "node-1", relationshipType: "PROVES", label: "References" },
        ],
      },
    );
    expect(merged.nodes.map((x) => [x.id, x.type, x.x, x.manual])).toEqual([
      ["root", "matter", 0, undefined],
      ["dyn-file-d1", "document", 0, undefined],
      ["node-1", "witness", 12.5, true],
    ]);
    expect(merged.edges.map((x) => [x.id, x.source, x.target, x.type, x.manual])).toEqual([
      ["e-dyn-dyn-file-d1", "root", "dyn-file-d1", "REFERENCES", undefined],
      ["edge-1", "dyn-file-d1", "node-1", "CONTRADICTS", true],
    ]);
  });
});

describe("filterGraph and connectedRelations", () => {
  const nodes = [
    n("root", "matter", "Bail matter"),
    n("s1", "statute", "S. 437 CrPC", "Citation: bail in non-bailable"),
    n("s2", "statute", "S. 302 IPC", "Citation: murder"),
    n("s3", "statute", "BAIL rules"),
    n("d1", "document", "Bail order.pdf"),
  ];
  const edges = [e("e1", "root", "s1"), e("e2", "root", "s2"), e("e3", "s1", "s3", "CORROBORATES"), e("e4", "s3", "d1"), e("e5", "d1", "ghost")];

  it.each([
    ["statute", "  bail ", ["root", "s1", "s3"], ["e1", "e3"]],
    ["all", "", ["root", "s1", "s2", "s3", "d1"], ["e1", "e2", "e3", "e4"]],
    ["document", "", ["root", "d1"], []],
    ["party", "bail", ["root"], []],
  ])("type %s, search %j", (type, search, shownNodes, shownEdges) => {
    const { filteredNodes, filteredEdges } = filterGraph(nodes, edges, "root", type, search);
    expect(filteredNodes.map((x) => x.id)).toEqual(shownNodes);
    expect(filteredEdges.map((x) => x.id)).toEqual(shownEdges);
  });

  it("lists each edge touching the selected node with the other end's label", () => {
    expect(connectedRelations("s3", nodes, edges)).toEqual([
      { edgeId: "e3", relationType: "CORROBORATES", otherNodeName: "S. 437 CrPC" },
      { edgeId: "e4", relationType: "REFERENCES", otherNodeName: "Bail order.pdf" },
    ]);
    expect(connectedRelations("d1", nodes, edges)[1]).toEqual({ edgeId: "e5", relationType: "REFERENCES", otherNodeName: "Unknown Entity" });
    expect(connectedRelations(null, nodes, edges)).toEqual([]);
  });
});
