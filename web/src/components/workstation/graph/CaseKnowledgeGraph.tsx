// The case knowledge graph: the active matter's records drawn as entities around the matter, with the nodes and
// links the lawyer drew laid over them. Filter, search, inspect, drag, pan and zoom; new nodes and links are
// stored through the matter's command queue, while deleting a node takes it off this view only.
import { Link2, Minus, Network, Plus, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { makeClockId } from "../../../lib/matter";
import { Button, IconButton } from "../../primitives/Button";
import { useMatter } from "../matter";
import { useWorkspace } from "../workspace";
import { GraphCanvas } from "./GraphCanvas";
import {
  connectedRelations,
  deriveMatterGraph,
  filterGraph,
  NODE_TYPES,
  nodeColour,
  RELATIONS,
  relationOf,
  ROOT_FALLBACK_ID,
  type Graph,
  type GraphEdge,
  type GraphNode,
} from "./graph-model";
import { toGraph } from "./layout";
import { useGraphViewport } from "./useGraphViewport";
import { useManualGraph } from "./useManualGraph";
import "../timeline/timeline.css";
import "./graph.css";

const EMPTY_GRAPH: Graph = { nodes: [], edges: [] };
const NODE_FORM = { name: "", type: "evidence", summary: "", details: "" };
const LINK_FORM = { source: "", target: "", type: "REFERENCES" };
export const DELETE_TITLE = "Removes the node from this view only";

export function CaseKnowledgeGraph() {
  const { activeMatter, showToast } = useMatter();
  const { isDesktopMode, workspacePath } = useWorkspace();
  const [graph, setGraph] = useState<Graph>(EMPTY_GRAPH);
  const [selected, setSelected] = useState<string | null>(null);
  const [typeFilter, setTypeFilter] = useState("all");
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<"node" | "link" | null>(null);
  const [nodeForm, setNodeForm] = useState(NODE_FORM);
  const [linkForm, setLinkForm] = useState(LINK_FORM);
  const canvas = useRef<HTMLDivElement>(null);

  const apply = useCallback((change: (g: Graph) => Graph) => setGraph(change), []);
  const manual = useManualGraph(apply);
  const setNodes = useCallback<Dispatch<SetStateAction<GraphNode[]>>>(
    (update) => setGraph((g) => ({ ...g, nodes: typeof update === "function" ? update(g.nodes) : update })),
    [],
  );

  const matterId = activeMatter?.id ?? null;
  const loaded = activeMatter?.recordsLoaded ?? false;
  const rootId = activeMatter?.id || ROOT_FALLBACK_ID;
  const matterNow = useRef(activeMatter);
  matterNow.current = activeMatter;

  // Built when the panel opens, when the matter (or the workspace) changes and once the matter's lists have
  // come; records added while the panel stays open join at the next build.
  useEffect(() => {
    const matter = matterNow.current;
    if (!matter || !loaded) {
      setGraph(EMPTY_GRAPH);
      setSelected(null);
      return;
    }
    const derived = deriveMatterGraph(matter);
    setGraph(derived);
    setSelected(derived.nodes[0]?.id ?? null);
    void manual.loadManualGraph(matter.id, derived);
    return () => manual.cancelLoad();
  }, [matterId, loaded, workspacePath, isDesktopMode, manual]);

  const viewport = useGraphViewport({ canvas, nodes: graph.nodes, setNodes, setSelected, disabled: form !== null, fitKey: matterId });

  const { filteredNodes, filteredEdges } = useMemo(
    () => filterGraph(graph.nodes, graph.edges, rootId, typeFilter, search),
    [graph.nodes, graph.edges, rootId, typeFilter, search],
  );
  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph.nodes]);
  // Depends on the edges and the selection only, so that a drag leaves the dimming alone.
  const near = useMemo(() => {
    if (!selected) return null;
    const set = new Set([selected]);
    for (const e of graph.edges) {
      if (e.source === selected) set.add(e.target);
      if (e.target === selected) set.add(e.source);
    }
    return set;
  }, [selected, graph.edges]);
  const selectedNode = selected ? byId.get(selected) ?? null : null;
  const relations = useMemo(() => connectedRelations(selected, graph.nodes, graph.edges), [selected, graph.nodes, graph.edges]);

  function openForm(which: "node" | "link") {
    setForm((open) => (open === which ? null : which));
  }

  async function addNode(event: FormEvent) {
    event.preventDefault();
    if (!nodeForm.name.trim()) {
      showToast("Node label is required", "error");
      return;
    }
    const element = canvas.current;
    const px = (element?.clientWidth ?? 0) / 2 + (Math.random() * 100 - 50);
    const py = (element?.clientHeight ?? 0) / 2 + (Math.random() * 100 - 50);
    const at = toGraph(viewport.transform, px, py);
    const node: GraphNode = {
      id: makeClockId("node"),
      label: nodeForm.name,
      type: nodeForm.type,
      summary: nodeForm.summary || "No summary provided.",
      details: nodeForm.details || "No additional details provided.",
      x: at.x,
      y: at.y,
      manual: true,
    };
    if (activeMatter && !(await manual.addNode(activeMatter.id, node))) return;
    setGraph((g) => ({ ...g, nodes: [...g.nodes, node] }));
    setSelected(node.id);
    setNodeForm({ ...NODE_FORM, type: nodeForm.type });
    setForm(null);
    showToast(`Entity "${nodeForm.name}" added to graph`, "success");
  }

  async function addLink(event: FormEvent) {
    event.preventDefault();
    const { source, target, type } = linkForm;
    if (!source || !target) return showToast("Both source and target nodes must be selected", "error");
    if (source === target) return showToast("Cannot link a node to itself", "error");
    if (graph.edges.some((e) => (e.source === source && e.target === target) || (e.source === target && e.target === source))) {
      return showToast("A connection between these entities already exists", "error");
    }
    const edge: GraphEdge = { id: makeClockId("edge"), source, target, type, label: relationOf(type).newLabel, manual: true };
    if (activeMatter && !(await manual.addEdge(activeMatter.id, edge))) return;
    setGraph((g) => ({ ...g, edges: [...g.edges, edge] }));
    setLinkForm({ ...LINK_FORM, type });
    setForm(null);
    showToast(`Linked "${byId.get(source)?.label ?? source}" to "${byId.get(target)?.label ?? target}"`, "success");
  }

  function deleteSelected() {
    if (!selectedNode) return;
    if (selectedNode.id === rootId) return showToast("The root matter cannot be deleted", "error");
    if (graph.nodes.length <= 1) return showToast("Cannot delete the last remaining node", "error");
    const id = selectedNode.id;
    const nodes = graph.nodes.filter((n) => n.id !== id);
    setGraph({ nodes, edges: graph.edges.filter((e) => e.source !== id && e.target !== id) });
    setSelected(nodes[0]?.id ?? null);
    showToast("Entity deleted", "success");
  }

  const loading = activeMatter !== null && !loaded;
  const empty = graph.nodes.length === 0 && form !== "node";

  return (
    <section className="kg-panel" aria-label="Case knowledge graph">
      <header className="kg-header">
        <div>
          <h2 className="kg-title">Case Knowledge Graph</h2>
          <p className="kg-subtitle">Relational intelligence mapping facts, entities, precedents, and evidence</p>
        </div>
        <div className="kg-actions">
          <Button size="sm" variant={form === "node" ? "secondary" : "primary"} aria-expanded={form === "node"} onClick={() => openForm("node")}>
            {form === "node" ? "Cancel Node" : "+ Add Entity Node"}
          </Button>
          <Button size="sm" aria-expanded={form === "link"} onClick={() => openForm("link")}>
            {form === "link" ? "Cancel Link" : "+ Add Connection Link"}
          </Button>
        </div>
      </header>
      <div className="kg-filters">
        <input
          className="kg-search"
          type="search"
          aria-label="Search entities"
          placeholder="Search entities, statements, precedents..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <div className="kg-tabs" role="group" aria-label="Entity type">
          {[{ type: "all", tab: "All Entities" }, ...NODE_TYPES].map((t) => (
            <button key={t.type} type="button" className="kg-tab" aria-pressed={typeFilter === t.type} onClick={() => setTypeFilter(t.type)}>
              {t.tab}
            </button>
          ))}
        </div>
      </div>
      {loading ? (
        <p className="kg-muted" role="status">
          Loading case graph...
        </p>
      ) : empty ? (
        <div className="kg-empty">
          <Network size={28} aria-hidden="true" />
          <h3>No entities mapped yet</h3>
          <p>Ingest case documents to automatically map key parties, witness interactions, and statutes, and to visualize timeline contradictions.</p>
          <div className="kg-actions">
            <Button size="sm" variant="primary" onClick={() => setForm("node")}>
              Add first entity
            </Button>
            <Button size="sm" onClick={() => window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: "evidence" }))}>
              Ingest documents
            </Button>
          </div>
        </div>
      ) : (
        <div className="kg-body">
          <div
            ref={canvas}
            className={`kg-canvas${viewport.isPanning ? " kg-canvas--panning" : ""}`}
            onMouseDown={viewport.handleBackgroundMouseDown}
            onMouseMove={viewport.handleMouseMove}
            onMouseUp={viewport.handleMouseUp}
            onMouseLeave={viewport.handleMouseUp}
          >
            <GraphCanvas
              surfaceRef={viewport.surfaceRef}
              nodes={filteredNodes}
              edges={filteredEdges}
              byId={byId}
              rootId={rootId}
              selected={selected}
              near={near}
              onPress={viewport.handleNodeMouseDown}
              onChoose={setSelected}
            />
            <div className="kg-legend" aria-label="Connection Rules">
              <strong>Connection Rules</strong>
              {RELATIONS.map((r) => (
                <span key={r.type} className="kg-legend-row">
                  <svg width="22" height="6" aria-hidden="true">
                    <line x1="0" y1="3" x2="22" y2="3" style={{ stroke: r.colour }} strokeWidth="2" strokeDasharray={r.dashed ? "4 4" : undefined} />
                  </svg>
                  {r.legend}
                </span>
              ))}
            </div>
            <div className="kg-zoom" onMouseDown={(e) => e.stopPropagation()}>
              <button type="button" title="Zoom In" aria-label="Zoom In" onClick={viewport.zoomIn}>
                <Plus size={14} aria-hidden="true" />
              </button>
              <button type="button" title="Zoom Out" aria-label="Zoom Out" onClick={viewport.zoomOut}>
                <Minus size={14} aria-hidden="true" />
              </button>
              <button type="button" title="Reset View" aria-label="Reset View" onClick={viewport.fitToView}>
                ⟲
              </button>
            </div>
            {form === "node" && <NodeForm values={nodeForm} onChange={setNodeForm} onSubmit={addNode} onClose={() => setForm(null)} />}
            {form === "link" && <LinkForm values={linkForm} nodes={graph.nodes} onChange={setLinkForm} onSubmit={addLink} onClose={() => setForm(null)} />}
          </div>
          <aside className="kg-inspector" aria-label="Node inspector">
            {selectedNode ? (
              <>
                <div className="kg-inspector-head">
                  <span className="kg-type-icon" style={{ background: nodeColour(selectedNode.type) }} aria-hidden="true" />
                  <div>
                    <h3>{selectedNode.label}</h3>
                    <span className="kg-muted-text">{selectedNode.type}</span>
                  </div>
                </div>
                <h4>Summary Analysis</h4>
                <p className="kg-text">{selectedNode.summary}</p>
                <h4>Scanned Evidence / Metadata Details</h4>
                <p className={`kg-text${selectedNode.type === "statute" || selectedNode.type === "precedent" ? " kg-text--serif" : ""}`}>{selectedNode.details}</p>
                <h4>Relational Connections ({relations.length})</h4>
                {relations.length === 0 ? (
                  <p className="kg-muted-text">No linkages found. Link this node using the button above.</p>
                ) : (
                  <ul className="kg-relations">
                    {relations.map((r) => (
                      <li key={r.edgeId}>
                        <span className={`kg-relation kg-relation--${r.relationType.toLowerCase()}`}>{r.relationType}</span> {r.otherNodeName}
                      </li>
                    ))}
                  </ul>
                )}
                <Button size="sm" variant="danger" title={DELETE_TITLE} onClick={deleteSelected}>
                  <Trash2 size={12} aria-hidden="true" /> Delete Entity Node
                </Button>
              </>
            ) : (
              <p className="kg-muted-text">Select a node on the left graph workspace to inspect details and contradictions.</p>
            )}
          </aside>
        </div>
      )}
    </section>
  );
}

function FormHead({ title, onClose }: { title: string; onClose(): void }) {
  return (
    <div className="kg-form-head">
      <h3>{title}</h3>
      <IconButton label="Close" size="sm" onClick={onClose}>
        <X size={14} aria-hidden="true" />
      </IconButton>
    </div>
  );
}

interface FormProps<T> {
  values: T;
  onChange(values: T): void;
  onSubmit(event: FormEvent): void;
  onClose(): void;
}

function NodeForm({ values, onChange, onSubmit, onClose }: FormProps<typeof NODE_FORM>) {
  return (
    <form className="kg-form tl-form" aria-label="Create Entity Node" onSubmit={onSubmit} onMouseDown={(e) => e.stopPropagation()}>
      <FormHead title="Create Entity Node" onClose={onClose} />
      <label className="tl-field">
        <span>Entity Label</span>
        <input required autoFocus placeholder="e.g. PW-3 Statement" value={values.name} onChange={(e) => onChange({ ...values, name: e.target.value })} />
      </label>
      <label className="tl-field">
        <span>Entity Type</span>
        <select value={values.type} onChange={(e) => onChange({ ...values, type: e.target.value })}>
          {NODE_TYPES.filter((t) => t.option).map((t) => (
            <option key={t.type} value={t.type}>
              {t.option}
            </option>
          ))}
        </select>
      </label>
      <label className="tl-field">
        <span>Short Summary</span>
        <input placeholder="Short Summary Sentence" value={values.summary} onChange={(e) => onChange({ ...values, summary: e.target.value })} />
      </label>
      <label className="tl-field">
        <span>Detailed Findings</span>
        <textarea rows={3} placeholder="Detailed findings and source paragraphs..." value={values.details} onChange={(e) => onChange({ ...values, details: e.target.value })} />
      </label>
      <Button type="submit" size="sm" variant="primary">
        <Plus size={12} aria-hidden="true" /> Save to Graph
      </Button>
    </form>
  );
}

function LinkForm({ values, nodes, onChange, onSubmit, onClose }: FormProps<typeof LINK_FORM> & { nodes: readonly GraphNode[] }) {
  const choices = nodes.map((n) => (
    <option key={n.id} value={n.id}>
      {`${n.label} (${n.type})`}
    </option>
  ));
  return (
    <form className="kg-form tl-form" aria-label="Create Connection Link" onSubmit={onSubmit} onMouseDown={(e) => e.stopPropagation()}>
      <FormHead title="Create Connection Link" onClose={onClose} />
      <label className="tl-field">
        <span>Source Node</span>
        <select autoFocus value={values.source} onChange={(e) => onChange({ ...values, source: e.target.value })}>
          <option value="">Select source...</option>
          {choices}
        </select>
      </label>
      <label className="tl-field">
        <span>Target Node</span>
        <select value={values.target} onChange={(e) => onChange({ ...values, target: e.target.value })}>
          <option value="">Select target...</option>
          {choices}
        </select>
      </label>
      <label className="tl-field">
        <span>Link Type / Relation</span>
        <select value={values.type} onChange={(e) => onChange({ ...values, type: e.target.value })}>
          {RELATIONS.map((r) => (
            <option key={r.type} value={r.type}>
              {r.option}
            </option>
          ))}
        </select>
      </label>
      <Button type="submit" size="sm" variant="primary">
        <Link2 size={12} aria-hidden="true" /> Link Entities
      </Button>
    </form>
  );
}
