// The drawing of the case graph: one transformed svg holding the grid, the edges and the node cards. The edges of
// the selected node, which is the node a drag moves, are drawn one by one in a group of their own beneath the other
// edges; the other edges are drawn a few elements per relation. Each card, edge and relation is memoised on its own
// props, so a drag redraws the moved card and its edges only; a pan or zoom renders nothing and changes the svg's
// transform alone, which the viewport hook sets through `surfaceRef`. Cards take the focus by Tab and are chosen
// with Enter or Space.
import { memo, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import type { GraphEdge, GraphNode, RelationInfo } from "./graph-model";
import { nodeColour, RELATIONS, relationOf } from "./graph-model";

export const CARD_WIDTH = 112;
export const CARD_HEIGHT = 46;

export const shortLabel = (label: string) => (label.length > 17 ? `${label.slice(0, 16)}…` : label);

/**
 * The arrowhead at the end of an edge, drawn as the edge's own triangle: seven stroke widths long, its tip one
 * tenth of that past the end point, pointing from `from` to `end`. (A marker would be painted as a picture of its
 * own for every edge, which costs most of a frame among many edges.)
 */
function arrowHead(from: { x: number; y: number }, end: { x: number; y: number }, strokeWidth: number) {
  const dx = end.x - from.x;
  const dy = end.y - from.y;
  const length = Math.hypot(dx, dy);
  if (length === 0) return null;
  const k = 0.7 * strokeWidth;
  const ux = (dx / length) * k;
  const uy = (dy / length) * k;
  const at = (along: number, across: number) => `${end.x + along * ux - across * uy} ${end.y + along * uy + across * ux}`;
  return `M ${at(1, 0)} L ${at(-9, -5)} L ${at(-9, 5)} Z`;
}

/** The point where the segment from (x1, y1) towards (x2, y2) meets the border of the card centred at (x2, y2). */
function cardBorder(x1: number, y1: number, x2: number, y2: number) {
  const dx = x2 - x1;
  const dy = y2 - y1;
  if (dx === 0 && dy === 0) return { x: x2, y: y2 };
  const t = Math.min(dx === 0 ? Infinity : CARD_WIDTH / 2 / Math.abs(dx), dy === 0 ? Infinity : CARD_HEIGHT / 2 / Math.abs(dy));
  return t >= 1 ? { x: x2, y: y2 } : { x: x2 - dx * t, y: y2 - dy * t };
}

/** The stroke of the selected node's edges. */
const TOUCHING = { width: 2.5, opacity: 1 };
/** The stroke of the other edges, while a node is selected and while none is. */
const SET_STROKE = {
  faded: { width: 1.4, opacity: 0.12 },
  half: { width: 1.4, opacity: 0.5 },
};

/** An edge of the selected node, drawn on its own with its relation's name. */
const SelectedEdge = memo(function SelectedEdge({ edge, from, to }: EdgeEnds) {
  const relation = relationOf(edge.type);
  const end = cardBorder(from.x, from.y, to.x, to.y);
  const head = arrowHead(from, end, TOUCHING.width);
  return (
    <g className="kg-edge" data-edge={edge.id}>
      <line
        strokeOpacity={TOUCHING.opacity}
        x1={from.x}
        y1={from.y}
        x2={end.x}
        y2={end.y}
        style={{ stroke: relation.colour }}
        strokeWidth={TOUCHING.width}
        strokeDasharray={relation.dashed ? "4 4" : undefined}
      />
      {head && <path className="kg-edge-head" d={head} style={{ fill: relation.colour }} />}
      <text className="kg-edge-label" x={(from.x + to.x) / 2} y={(from.y + to.y) / 2 - 4} textAnchor="middle">
        {edge.type}
      </text>
    </g>
  );
});

interface EdgeEnds {
  edge: GraphEdge;
  from: GraphNode;
  to: GraphNode;
}

interface EdgeSetProps {
  relation: RelationInfo;
  state: keyof typeof SET_STROKE;
  edges: readonly EdgeEnds[];
}

const sameEnds = (a: readonly EdgeEnds[], b: readonly EdgeEnds[]) =>
  a.length === b.length && a.every((e, i) => e.edge === b[i].edge && e.from === b[i].from && e.to === b[i].to);

/**
 * The edges of one relation that do not touch the selected node: the lines of a solid relation as one path, those
 * of a dashed relation as lines in one group (one path of them all paints several times slower, its dashes being
 * laid out along all of it for every part of the picture painted), and all their arrowheads as one path. These
 * few elements paint at a small part of the cost of an element per edge and look the same, except that where two
 * edges of one relation cross or lie on each other, their translucent stroke is laid once, not twice. It renders
 * again only when one of its edges or their ends changes, so a drag of the selected node leaves it alone.
 */
const EdgeSet = memo(
  function EdgeSet({ relation, state, edges }: EdgeSetProps) {
    const stroke = SET_STROKE[state];
    const drawn = edges.map(({ edge, from, to }) => ({ id: edge.id, from, end: cardBorder(from.x, from.y, to.x, to.y) }));
    const heads = drawn.map(({ from, end }) => arrowHead(from, end, stroke.width) ?? "").join(" ");
    const look = { strokeOpacity: stroke.opacity, strokeWidth: stroke.width, style: { stroke: relation.colour } };
    return (
      <g className="kg-edge-set" data-relation={relation.type} data-edges={edges.map((e) => e.edge.id).join(" ")}>
        {relation.dashed ? (
          <g {...look} strokeDasharray="4 4">
            {drawn.map(({ id, from, end }) => (
              <line key={id} x1={from.x} y1={from.y} x2={end.x} y2={end.y} />
            ))}
          </g>
        ) : (
          <path {...look} fill="none" d={drawn.map(({ from, end }) => `M ${from.x} ${from.y} L ${end.x} ${end.y}`).join(" ")} />
        )}
        <path className="kg-edge-head" d={heads} style={{ fill: relation.colour }} />
      </g>
    );
  },
  (a, b) => a.relation === b.relation && a.state === b.state && sameEnds(a.edges, b.edges),
);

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

/** The edges with both ends known: those of the selected node, and the others by relation in the legend's order. */
function splitEdges(edges: readonly GraphEdge[], byId: ReadonlyMap<string, GraphNode>, selected: string | null) {
  const touching: EdgeEnds[] = [];
  const others = new Map<RelationInfo, EdgeEnds[]>(RELATIONS.map((relation) => [relation, []]));
  for (const edge of edges) {
    const from = byId.get(edge.source);
    const to = byId.get(edge.target);
    if (!from || !to) continue;
    if (edge.source === selected || edge.target === selected) touching.push({ edge, from, to });
    else others.get(relationOf(edge.type))!.push({ edge, from, to });
  }
  const byRelation = [...others].filter(([, list]) => list.length > 0).map(([relation, list]) => ({ relation, edges: list }));
  return { touching, byRelation };
}

export function GraphCanvas({ surfaceRef, nodes, edges, byId, rootId, selected, near, onPress, onChoose }: GraphCanvasProps) {
  const { touching, byRelation } = splitEdges(edges, byId, selected);
  return (
    <svg ref={surfaceRef} className="kg-svg" role="group" aria-label="Graph nodes">
      <defs>
        <pattern id="kg-grid" width={32} height={32} patternUnits="userSpaceOnUse">
          <path d="M 32 0 L 0 0 0 32" className="kg-grid-line" />
        </pattern>
      </defs>
      <rect x={-10000} y={-10000} width={20000} height={20000} fill="url(#kg-grid)" />
      <g className="kg-selected-edges">
        {touching.map((ends) => (
          <SelectedEdge key={ends.edge.id} {...ends} />
        ))}
      </g>
      {byRelation.map(({ relation, edges }) => (
        <EdgeSet key={relation.type} relation={relation} state={selected ? "faded" : "half"} edges={edges} />
      ))}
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
