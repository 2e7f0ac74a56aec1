// The drawing of the case graph: one transformed svg holding the grid, the edges and the node cards. Each card
// and each edge is memoised on its own props, so a drag redraws the moved card and its edges only; a pan or zoom
// renders nothing and changes the svg's transform alone, which the viewport hook sets through `surfaceRef`. Cards
// take the focus by Tab and are chosen with Enter or Space.
import { memo, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import type { GraphEdge, GraphNode } from "./graph-model";
import { nodeColour, relationOf, RELATIONS } from "./graph-model";

export const CARD_WIDTH = 112;
export const CARD_HEIGHT = 46;

export const shortLabel = (label: string) => (label.length > 17 ? `${label.slice(0, 16)}…` : label);

type EdgeState = "touching" | "faded" | "half";

/** The point where the segment from (x1, y1) towards (x2, y2) meets the border of the card centred at (x2, y2). */
function cardBorder(x1: number, y1: number, x2: number, y2: number) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  if (dx === 0 && dy === 0) return { x: x2, y: y2 };
  const t = Math.min(dx === 0 ? Infinity : CARD_WIDTH / 2 / Math.abs(dx), dy === 0 ? Infinity : CARD_HEIGHT / 2 / Math.abs(dy));
  return t >= 1 ? { x: x2, y: y2 } : { x: x2 - dx * t, y: y2 - dy * t };
}

const EdgeLine = memo(function EdgeLine({ edge, from, to, state }: { edge: GraphEdge; from: GraphNode; to: GraphNode; state: EdgeState }) {
  const relation = relationOf(edge.type);
  const end = cardBorder(from.x, from.y, to.x, to.y);
  const touching = state === "touching";
  return (
    <g className="kg-edge" data-edge={edge.id}>
      <line
        strokeOpacity={touching ? 1 : state === "faded" ? 0.12 : 0.5}
        x1={from.x}
        y1={from.y}
        x2={end.x}
        y2={end.y}
        style={{ stroke: relation.colour }}
        strokeWidth={touching ? 2.5 : 1.4}
        strokeDasharray={relation.dashed ? "4 4" : undefined}
        markerEnd={`url(#kg-arrow-${relation.type})`}
      />
      {touching && (
        <text className="kg-edge-label" x={(from.x + to.x) / 2} y={(from.y + to.y) / 2 - 4} textAnchor="middle">
          {edge.type}
        </text>
      )}
    </g>
  );
});

interface CardProps {
  node: GraphNode;
  root: boolean;
  selected: boolean;
  dimmed: boolean;
  onPress(node: GraphNode, event: ReactMouseEvent): void;
  onChoose(id: string): void;
}

const NodeCard = memo(function NodeCard({ node, root, selected, dimmed, onPress, onChoose }: CardProps) {
  const colour = nodeColour(node.type);
  const kind = root ? "CASE MATTER" : node.type.toUpperCase();
  function key(event: KeyboardEvent) {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onChoose(node.id);
    }
  }
  return (
    <g
      className={`kg-node${selected ? " kg-node--selected" : ""}${dimmed ? " kg-node--dimmed" : ""}`}
      data-node={node.id}
      transform={`translate(${node.x - CARD_WIDTH / 2} ${node.y - CARD_HEIGHT / 2})`}
      tabIndex={0}
      role="button"
      aria-pressed={selected}
      aria-label={`${node.label} (${root ? "matter" : node.type})`}
      onMouseDown={(event) => onPress(node, event)}
      onKeyDown={key}
    >
      <title>{node.label}</title>
      {selected && <rect className="kg-halo" x={-5} y={-5} width={CARD_WIDTH + 10} height={CARD_HEIGHT + 10} rx={10} style={{ stroke: colour }} />}
      <rect className="kg-card" width={CARD_WIDTH} height={CARD_HEIGHT} rx={7} />
      <rect x={0} y={0} width={4} height={CARD_HEIGHT} rx={2} style={{ fill: colour }} />
      <circle cx={14} cy={16} r={3.5} style={{ fill: colour }} />
      <text className="kg-card-label" x={22} y={19}>
        {shortLabel(node.label)}
      </text>
      <text className="kg-card-kind" x={12} y={35}>
        {kind}
      </text>
    </g>
  );
});

export interface GraphCanvasProps {
  /** Takes the svg, whose CSS transform is the view. */
  surfaceRef(element: SVGSVGElement | null): void;
  nodes: readonly GraphNode[];
  edges: readonly GraphEdge[];
  byId: ReadonlyMap<string, GraphNode>;
  rootId: string;
  selected: string | null;
  /** The selected node and the nodes that share an edge with it. */
  near: ReadonlySet<string> | null;
  onPress(node: GraphNode, event: ReactMouseEvent): void;
  onChoose(id: string): void;
}

export function GraphCanvas({ surfaceRef, nodes, edges, byId, rootId, selected, near, onPress, onChoose }: GraphCanvasProps) {
  return (
    <svg ref={surfaceRef} className="kg-svg" role="group" aria-label="Graph nodes">
      <defs>
        <pattern id="kg-grid" width={32} height={32} patternUnits="userSpaceOnUse">
          <path d="M 32 0 L 0 0 0 32" className="kg-grid-line" />
        </pattern>
        {RELATIONS.map((r) => (
          <marker key={r.type} id={`kg-arrow-${r.type}`} viewBox="0 0 10 10" refX={9} refY={5} markerWidth={7} markerHeight={7} orient="auto-start-reverse">
            <path d="M 0 0 L 10 5 L 0 10 z" style={{ fill: r.colour }} />
          </marker>
        ))}
      </defs>
      <rect x={-10000} y={-10000} width={20000} height={20000} fill="url(#kg-grid)" />
      {edges.map((edge) => {
        const from = byId.get(edge.source);
        const to = byId.get(edge.target);
        if (!from || !to) return null;
        const state: EdgeState = !selected ? "half" : edge.source === selected || edge.target === selected ? "touching" : "faded";
        return <EdgeLine key={edge.id} edge={edge} from={from} to={to} state={state} />;
      })}
      {nodes.map((node) => (
        <NodeCard
          key={node.id}
          node={node}
          root={node.id === rootId}
          selected={node.id === selected}
          dimmed={near !== null && !near.has(node.id)}
          onPress={onPress}
          onChoose={onChoose}
        />
      ))}
    </svg>
  );
}
