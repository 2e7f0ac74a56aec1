// The case graph's data: the graph derived from the matter's records, the hand-drawn graph laid over it, the
// filter and the relations of the selected node. All pure.
import type { StoredGraph } from "../../../lib/matter";
import type { ActiveMatter } from "../matter";
import { CENTRE, layoutRings } from "./layout";

export interface GraphNode {
  id: string;
  label: string;
  type: string;
  summary: string;
  details: string;
  x: number;
  y: number;
  manual?: boolean;
}

export interface GraphEdge {
  id: string;
  source: string;
  target: string;
  type: string;
  label: string;
  manual?: boolean;
}

export interface Graph {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

export interface NodeTypeInfo {
  type: string;
  tab: string;
  colour: string;
  option?: string;
}

/** The node types in tab order after "All Entities"; `option` is the add form's text. */
export const NODE_TYPES: readonly NodeTypeInfo[] = [
  { type: "matter", tab: "Matter", colour: "var(--ws-accent)" },
  { type: "document", tab: "Documents", colour: "#3b82f6", option: "Document" },
  { type: "party", tab: "Parties", colour: "#ec4899", option: "Party / Accused" },
  { type: "witness", tab: "Witnesses", colour: "#a855f7", option: "Witness" },
  { type: "evidence", tab: "Evidence", colour: "var(--ws-status-active)", option: "Evidence" },
  { type: "event", tab: "Events / Risks", colour: "var(--ws-status-danger)", option: "Event / Date" },
  { type: "precedent", tab: "Precedents", colour: "#06b6d4", option: "Precedent Citation" },
  { type: "statute", tab: "Statutes", colour: "var(--ws-status-warning)", option: "Statute Code" },
];

export const nodeColour = (type: string) => NODE_TYPES.find((t) => t.type === type)?.colour ?? "#e2e8f0";

export interface RelationInfo {
  type: string;
  option: string;
  colour: string;
  dashed: boolean;
  legend: string;
  newLabel: string;
}

export const RELATIONS: readonly RelationInfo[] = [
  { type: "REFERENCES", option: "REFERENCES (Procedural)", colour: "#52525b", dashed: false, legend: "References (Procedural)", newLabel: "References" },
  { type: "CONTRADICTS", option: "CONTRADICTS (Timeline Alert)", colour: "var(--ws-status-danger)", dashed: true, legend: "Contradicts (Warning)", newLabel: "Contradictory Link" },
  { type: "CORROBORATES", option: "CORROBORATES (Supporting Evidence)", colour: "var(--ws-status-active)", dashed: false, legend: "Corroborates (Corroborated)", newLabel: "Corroborating Link" },
  { type: "PROVES", option: "PROVES (Arguments / Precedents)", colour: "#06b6d4", dashed: false, legend: "Proves / Relies On", newLabel: "References" },
];

/** A relationship type's drawing; unknown types are drawn as "REFERENCES". */
export const relationOf = (type: string) => RELATIONS.find((r) => r.type === type) ?? RELATIONS[0];

export const ROOT_FALLBACK_ID = "matter-root";

const or = (value: unknown, fallback: string) => (value === undefined || value === null || value === "" ? fallback : String(value));

type MatterView = Pick<ActiveMatter, "id" | "name" | "client" | "court" | "caseNumber" | "files" | "citations" | "chronology" | "deadlines">;

/** The root and one node per record of the matter, each joined to the root, laid out on rings. */
export function deriveMatterGraph(matter: MatterView | null | undefined): Graph {
  if (!matter) return { nodes: [], edges: [] };
  const rootId = matter.id || ROOT_FALLBACK_ID;
  const rootLabel = matter.name || "Untitled Matter";
  const nodes: GraphNode[] = [
    {
      id: rootId,
      label: rootLabel,
      type: "matter",
      summary: `Matter: ${rootLabel}`,
      details: `Client: ${or(matter.client, "N/A")}\nCourt: ${or(matter.court, "N/A")}\nCase Number: ${or(matter.caseNumber, "N/A")}`,
      x: CENTRE.x,
      y: CENTRE.y,
    },
  ];
  const edges: GraphEdge[] = [];
  const add = (id: string, type: string, label: string, summary: string, details: string, edgeLabel: string) => {
    nodes.push({ id, type, label, summary, details, x: 0, y: 0 });
    edges.push({ id: `e-dyn-${id}`, source: rootId, target: id, type: "REFERENCES", label: edgeLabel });
  };
  (matter.files ?? []).forEach((file, i) => {
    if (!file) return;
    const label = or(file.name, "File");
    add(`dyn-file-${or(file.id, String(i))}`, "document", label, `Workspace Document: ${label}`, `File size: ${or(file.size, "Unknown bytes")}. Extension: ${or(file.extension, "PDF")}`, "Case Document");
  });
  (matter.citations ?? []).forEach((cite, i) => {
    if (!cite) return;
    const label = `${cite.section ?? ""} ${cite.act ?? ""}`.trim() || "Citation";
    add(`dyn-cite-${or(cite.id, String(i))}`, "statute", label, `Citation: ${label}`, cite.changeNote || `Equivalent Act: ${or(cite.equivalent, "N/A")}`, "Case Statute");
  });
  (matter.chronology ?? []).forEach((entry, i) => {
    if (!entry) return;
    const label = or(entry.event, "Event");
    add(`dyn-chrono-${or(entry.id, String(i))}`, "event", label, `Chronology Event: ${label}`, `Date: ${or(entry.date, "Unknown")}. Source: ${or(entry.sourceReference, "N/A")}`, "Case Event");
  });
  (matter.deadlines ?? []).forEach((deadline, i) => {
    if (!deadline) return;
    const label = or(deadline.label, "Deadline");
    add(`dyn-dl-${or(deadline.id, String(i))}`, "event", label, `Deadline: ${label}`, `Date: ${or(deadline.date, "Unknown")}. Type: ${or(deadline.type, "N/A")}`, "Case Deadline");
  });
  return { nodes: layoutRings(nodes, rootId), edges };
}

/** The base's derived nodes and edges with the stored graph laid over them; a stored edge whose ends are not
 * both on screen is left out (it stays stored). */
export function mergeManualGraph(nodes: readonly GraphNode[], edges: readonly GraphEdge[], stored: StoredGraph): Graph {
  const merged: GraphNode[] = [
    ...nodes.filter((n) => !n.manual),
    ...stored.nodes.map((n) => ({
      id: n.id,
      label: n.label,
      type: n.nodeType,
      summary: n.summary ?? "",
      details: n.details ?? "",
      x: Number(n.x),
      y: Number(n.y),
      manual: true,
    })),
  ];
  const ids = new Set(merged.map((n) => n.id));
  return {
    nodes: merged,
    edges: [
      ...edges.filter((e) => !e.manual),
      ...stored.edges
        .filter((e) => ids.has(e.sourceNodeId) && ids.has(e.targetNodeId))
        .map((e) => ({ id: e.id, source: e.sourceNodeId, target: e.targetNodeId, type: e.relationshipType, label: e.label ?? "", manual: true })),
    ],
  };
}

/** The root, and the nodes of the chosen type whose label or summary holds the search text; the edges among them. */
export function filterGraph(nodes: readonly GraphNode[], edges: readonly GraphEdge[], rootId: string, typeFilter: string, search: string) {
  const needle = search.trim().toLowerCase();
  const filteredNodes = nodes.filter(
    (n) =>
      n.id === rootId ||
      ((typeFilter === "all" || n.type === typeFilter) &&
        (!needle || n.label.toLowerCase().includes(needle) || n.summary.toLowerCase().includes(needle))),
  );
  const shown = new Set(filteredNodes.map((n) => n.id));
  return { filteredNodes, filteredEdges: edges.filter((e) => shown.has(e.source) && shown.has(e.target)) };
}

export interface Relation {
  edgeId: string;
  relationType: string;
  otherNodeName: string;
}

export function connectedRelations(selected: string | null, nodes: readonly GraphNode[], edges: readonly GraphEdge[]): Relation[] {
  if (!selected) return [];
  const labels = new Map(nodes.map((n) => [n.id, n.label]));
  return edges
    .filter((e) => e.source === selected || e.target === selected)
    .map((e) => ({ edgeId: e.id, relationType: e.type, otherNodeName: labels.get(e.source === selected ? e.target : e.source) ?? "Unknown Entity" }));
}
