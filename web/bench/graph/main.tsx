// The case graph's benchmark page: the ring layout and the first render of 500 nodes and 1,500 edges, each against
// one step of a plain force layout (all-pairs repulsion, edge springs) over the same graph in the same page; and one
// drag move and one wheel step through the real viewport hook, each dispatched where a frame handles its input and
// timed to the end of the frame's style and layout and to the task after the paint of the frame that shows it, with
// the elements each one changed; then one wheel step over a card, which must grow the card
// about the pointer.
import { useRef, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "../../src/styles/theme.css";
import { GraphCanvas } from "../../src/components/workstation/graph/GraphCanvas";
import type { GraphEdge, GraphNode } from "../../src/components/workstation/graph/graph-model";
import { layoutRings } from "../../src/components/workstation/graph/layout";
import { useGraphViewport } from "../../src/components/workstation/graph/useGraphViewport";
import "../../src/components/workstation/graph/graph.css";

const TYPES = ["document", "party", "witness", "evidence", "event", "precedent", "statute", "custom"];

function rng(seed: number) {
  return () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 2 ** 32;
  };
}

function makeGraph(nodeCount: number, edgeCount: number) {
  const random = rng(42);
  const nodes: GraphNode[] = [{ id: "root", label: "Matter", type: "matter", summary: "", details: "", x: 400, y: 300 }];
  for (let i = 1; i < nodeCount; i++) {
    const type = TYPES[i % TYPES.length];
    const day = String(1 + (i % 28)).padStart(2, "0");
    nodes.push({ id: `n${i}`, label: `Entity number ${i}`, type, summary: "", details: type === "event" ? `Date: 2024-0${1 + (i % 9)}-${day}. Source: x` : "", x: 0, y: 0 });
  }
  const edges: GraphEdge[] = [];
  const seen = new Set<string>();
  while (edges.length < edgeCount) {
    const a = Math.floor(random() * nodeCount);
    const b = Math.floor(random() * nodeCount);
    if (a === b || seen.has(`${a}-${b}`)) continue;
    seen.add(`${a}-${b}`);
    edges.push({ id: `e${edges.length}`, source: nodes[a].id, target: nodes[b].id, type: ["REFERENCES", "CONTRADICTS", "CORROBORATES", "PROVES"][edges.length % 4], label: "" });
  }
  return { nodes, edges };
}

/** One step of the baseline: every pair repels (inverse square), every edge pulls as a spring. */
function forceStep(nodes: { x: number; y: number }[], index: Map<string, number>, edges: GraphEdge[]) {
  const fx = new Float64Array(nodes.length);
  const fy = new Float64Array(nodes.length);
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      const dx = nodes[i].x - nodes[j].x;
      const dy = nodes[i].y - nodes[j].y;
      const d2 = dx * dx + dy * dy + 0.01;
      const f = 2000 / d2;
      const d = Math.sqrt(d2);
      fx[i] += (f * dx) / d;
      fy[i] += (f * dy) / d;
      fx[j] -= (f * dx) / d;
      fy[j] -= (f * dy) / d;
    }
  }
  for (const e of edges) {
    const a = index.get(e.source)!;
    const b = index.get(e.target)!;
    const dx = nodes[b].x - nodes[a].x;
    const dy = nodes[b].y - nodes[a].y;
    const d = Math.sqrt(dx * dx + dy * dy) + 0.01;
    const f = 0.05 * (d - 150);
    fx[a] += (f * dx) / d;
    fy[a] += (f * dy) / d;
    fx[b] -= (f * dx) / d;
    fy[b] -= (f * dy) / d;
  }
  for (let i = 0; i < nodes.length; i++) {
    nodes[i].x += Math.max(-10, Math.min(10, fx[i]));
    nodes[i].y += Math.max(-10, Math.min(10, fy[i]));
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function timeMedian(runs: number, run: () => void) {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    run();
    times.push(performance.now() - t0);
  }
  return median(times);
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const host = document.getElementById("bench")!;

function Harness({ graph }: { graph: { nodes: GraphNode[]; edges: GraphEdge[] } }) {
  const canvas = useRef<HTMLDivElement>(null);
  const [nodes, setNodes] = useState(graph.nodes);
  const [selected, setSelected] = useState<string | null>(null);
  const viewport = useGraphViewport({ canvas, nodes, setNodes, setSelected, disabled: false, fitKey: "bench" });
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return (
    <div ref={canvas} className="kg-canvas" style={{ position: "absolute", inset: 0 }} onMouseDown={viewport.handleBackgroundMouseDown} onMouseMove={viewport.handleMouseMove} onMouseUp={viewport.handleMouseUp}>
      <GraphCanvas surfaceRef={viewport.surfaceRef} nodes={nodes} edges={graph.edges} byId={byId} rootId="root" selected={selected} near={null} onPress={viewport.handleNodeMouseDown} onChoose={setSelected} />
    </div>
  );
}

/** Runs `act`, waits for its commit, forces style and layout, and answers the time and the changed elements. */
async function timedStep(act: () => void): Promise<{ ms: number; layoutMs: number; changed: Set<Element> }> {
  await frame();
  const changed = new Set<Element>();
  let committed: () => void = () => {};
  const done = new Promise<void>((resolve) => (committed = resolve));
  const observer = new MutationObserver((records) => {
    for (const r of records) changed.add(r.target instanceof Element ? r.target : r.target.parentElement!);
    committed();
  });
  observer.observe(host, { subtree: true, attributes: true, childList: true, characterData: true });
  const t0 = performance.now();
  act();
  // The step runs where the browser runs a frame's input, before the frame's style, layout and paint. A change
  // made at once is painted in this frame; one committed later (a scheduled render) in a later frame.
  const atOnce = observer.takeRecords();
  for (const r of atOnce) changed.add(r.target instanceof Element ? r.target : r.target.parentElement!);
  if (!atOnce.length) await done;
  host.getBoundingClientRect();
  const layoutMs = performance.now() - t0;
  // The frame that shows the change, then a task that runs after its paint.
  if (!atOnce.length) await frame();
  await new Promise((resolve) => setTimeout(resolve, 0));
  const ms = performance.now() - t0;
  observer.disconnect();
  return { ms, layoutMs, changed };
}

async function run() {
  const graph = makeGraph(500, 1500);
  const laid = layoutRings(graph.nodes, "root");
  const index = new Map(laid.map((n, i) => [n.id, i]));
  const forceMs = timeMedian(15, () => forceStep(laid.map((n) => ({ x: n.x, y: n.y })), index, graph.edges));
  const layoutMs = timeMedian(15, () => layoutRings(graph.nodes, "root"));

  const renders: number[] = [];
  let root: Root | null = null;
  for (let i = 0; i < 7; i++) {
    root?.unmount();
    await frame();
    root = createRoot(host);
    const t0 = performance.now();
    flushSync(() => root!.render(<Harness graph={{ nodes: laid, edges: graph.edges }} />));
    host.getBoundingClientRect();
    renders.push(performance.now() - t0);
  }
  await frame();
  await frame();

  // A drag of the node with the most edges.
  const degree = new Map<string, number>();
  for (const e of graph.edges) for (const id of [e.source, e.target]) degree.set(id, (degree.get(id) ?? 0) + 1);
  const [dragId, dragDegree] = [...degree.entries()].filter(([id]) => id !== "root").sort((a, b) => b[1] - a[1])[0];
  const card = host.querySelector(`[data-node="${dragId}"]`)!;
  const box = card.getBoundingClientRect();
  const canvas = host.querySelector(".kg-canvas")!;
  let x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  card.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, clientX: x, clientY: y, button: 0 }));
  await frame();
  await frame();
  const drags: number[] = [];
  const dragCommits: number[] = [];
  let dragChanged = new Set<Element>();
  for (let i = 0; i < 30; i++) {
    x += 3;
    const step = await timedStep(() => canvas.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: y })));
    drags.push(step.ms);
    dragCommits.push(step.layoutMs);
    dragChanged = step.changed;
  }
  canvas.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
  // A change counts for its card, its edge (the dragged node's edges are drawn one by one) or the relation whose
  // other edges are drawn together; anything else for its tag.
  const groupOf = (el: Element) => {
    const group = el.closest("[data-node],[data-edge],[data-relation]");
    return group?.getAttribute("data-node") ?? group?.getAttribute("data-edge") ?? (group ? `relation ${group.getAttribute("data-relation")}` : el.tagName);
  };
  const dragGroups = new Set([...dragChanged].map(groupOf));

  const wheels: number[] = [];
  const wheelLayouts: number[] = [];
  let wheelChanged = new Set<Element>();
  for (let i = 0; i < 30; i++) {
    const step = await timedStep(() => canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: i % 2 ? 100 : -100, clientX: 600, clientY: 400 })));
    wheels.push(step.ms);
    wheelLayouts.push(step.layoutMs);
    wheelChanged = step.changed;
  }
  // One wheel step up over the leftmost card that the pointer hits, which lies outside the svg's own scaled box:
  // the card grows by the wheel's factor, stays under the pointer and is still what the pointer hits.
  const centre = (box: DOMRect) => [box.left + box.width / 2, box.top + box.height / 2];
  const hits = (card: Element) => document.elementFromPoint(...(centre(card.getBoundingClientRect()) as [number, number]))?.closest("[data-node]") === card;
  const target = [...host.querySelectorAll("[data-node]")].filter(hits).sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left)[0];
  const before = target.getBoundingClientRect();
  const [cx, cy] = centre(before);
  canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -100, clientX: cx, clientY: cy }));
  await frame();
  const after = target.getBoundingClientRect();
  const [ax, ay] = centre(after);
  const wheelAtCard = { growth: after.width / before.width, moved: Math.hypot(ax - cx, ay - cy), hit: hits(target), outside: cx < host.querySelector(".kg-svg")!.getBoundingClientRect().left };
  root?.unmount();
  return {
    wheelAtCard,
    forceStepMs: forceMs,
    layoutRingsMs: layoutMs,
    firstRenderMs: median(renders),
    dragMoveMs: { median: median(drags), max: Math.max(...drags), layout: median(dragCommits) },
    wheelStepMs: { median: median(wheels), max: Math.max(...wheels), layout: median(wheelLayouts) },
    dragNodeEdges: dragDegree,
    dragChangedGroups: dragGroups.size,
    wheelChanged: [...wheelChanged].map((el) => el.getAttribute("class") ?? el.tagName),
  };
}

(window as unknown as { runGraphBench: typeof run }).runGraphBench = run;
