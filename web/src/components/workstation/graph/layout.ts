// The geometry of the case graph: nodes placed on rings and arcs around the matter by their type, and the view
// transform (translation in canvas pixels and a zoom) with its wheel, button and fit steps.

export interface Positioned {
  id: string;
  type: string;
  label: string;
  details?: string;
  x: number;
  y: number;
}

export interface ViewTransform {
  x: number;
  y: number;
  zoom: number;
}

export const CENTRE = { x: 400, y: 300 } as const;
export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;
export const FIT_MAX_ZOOM = 1.35;
export const WHEEL_FACTOR = 1.15;
export const BUTTON_FACTOR = 1.2;

// The partial arcs take π as 3.14159; the full ring takes the exact 2π.
const PI = 3.14159;

interface Family {
  start: number;
  end: number;
  radius: number;
  step: number;
  spacing: number;
  full?: boolean;
}

const FULL_RING: Family = { start: 0, end: 2 * Math.PI, radius: 150, step: 90, spacing: 155, full: true };
const LEFT_ARC: Family = { start: 0.75 * PI, end: 1.25 * PI, radius: 270, step: 105, spacing: 160 };
const RIGHT_ARC: Family = { start: -0.25 * PI, end: 0.25 * PI, radius: 270, step: 105, spacing: 160 };
const BOTTOM_ARC: Family = { start: 0.3 * PI, end: 0.7 * PI, radius: 280, step: 105, spacing: 160 };
const TOP_ARC: Family = { start: 1.25 * PI, end: 1.75 * PI, radius: 280, step: 105, spacing: 160 };

function familyOf(type: string): Family {
  switch (type) {
    case "party":
    case "witness":
      return FULL_RING;
    case "document":
    case "evidence":
      return LEFT_ARC;
    case "statute":
    case "precedent":
      return RIGHT_ARC;
    case "event":
      return BOTTOM_ARC;
    default:
      return TOP_ARC;
  }
}

const DATE_RUN = /Date:([0-9A-Za-z ,\-/]*)/;
const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The "YYYY-MM-DD" date after "Date:" in an event's details, when it is one of the calendar; else null. */
export function readableDate(details: string | undefined): string | null {
  const run = DATE_RUN.exec(details ?? "")?.[1].trim() ?? "";
  const parts = ISO_DATE.exec(run);
  if (!parts) return null;
  const [year, month, day] = [Number(parts[1]), Number(parts[2]), Number(parts[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day ? run : null;
}

/** Events with a readable date first, earlier first; the others after them by label. A total order. */
function compareEvents(a: Positioned, b: Positioned): number {
  const da = readableDate(a.details);
  const db = readableDate(b.details);
  if (da !== null && db === null) return -1;
  if (da === null && db !== null) return 1;
  if (da !== null && db !== null && da !== db) return da < db ? -1 : 1;
  return a.label.localeCompare(b.label);
}

function place(family: Family, count: number, at: (index: number, x: number, y: number) => void) {
  const span = family.end - family.start;
  let radius = family.radius;
  let placed = 0;
  while (placed < count) {
    const capacity = Math.max(1, Math.floor((radius * span) / family.spacing));
    const k = Math.min(capacity, count - placed);
    for (let i = 0; i < k; i++) {
      const angle = k === 1 ? (family.start + family.end) / 2 : family.start + (i * span) / (family.full ? k : k - 1);
      at(placed + i, CENTRE.x + radius * Math.cos(angle), CENTRE.y + radius * Math.sin(angle));
    }
    placed += k;
    radius += family.step;
  }
}

/** Copies of the nodes with positions: the root at the centre, the others on their family's rings. */
export function layoutRings<T extends Positioned>(nodes: readonly T[], rootId: string): T[] {
  const out = nodes.map((node) => ({ ...node }));
  const families = new Map<Family, number[]>();
  out.forEach((node, index) => {
    if (node.id === rootId) {
      node.x = CENTRE.x;
      node.y = CENTRE.y;
      return;
    }
    const family = familyOf(node.type);
    const members = families.get(family) ?? [];
    members.push(index);
    families.set(family, members);
  });
  for (const [family, members] of families) {
    if (family === BOTTOM_ARC) members.sort((a, b) => compareEvents(out[a], out[b]));
    place(family, members.length, (i, x, y) => {
      out[members[i]].x = x;
      out[members[i]].y = y;
    });
  }
  return out;
}

export const clampZoom = (zoom: number, max = MAX_ZOOM) => Math.min(max, Math.max(MIN_ZOOM, zoom));

/** The transform after zooming by `factor` about a canvas point, which stays over the same graph point. */
export function zoomAbout(view: ViewTransform, factor: number, px: number, py: number): ViewTransform {
  const zoom = clampZoom(view.zoom * factor);
  const ratio = zoom / view.zoom;
  return { zoom, x: px - ratio * (px - view.x), y: py - ratio * (py - view.y) };
}

/**
 * One wheel step: 1.15 up, 1/1.15 down; with the control key (a pinch) 1 − 0.01 × the delta, but never less
 * than one step down: a mouse wheel turned with Ctrl held sends deltas of 100 and more, whose factor of 0 or
 * below would drop the graph to the smallest zoom at once.
 */
export function wheelFactor(deltaY: number, ctrlKey: boolean): number {
  if (ctrlKey) return Math.max(1 - 0.01 * deltaY, 1 / WHEEL_FACTOR);
  return deltaY < 0 ? WHEEL_FACTOR : 1 / WHEEL_FACTOR;
}

/** The transform that centres every node's card box on the canvas, at most at zoom 1.35; null without nodes. */
export function fitTransform(nodes: readonly { x: number; y: number }[], width: number, height: number): ViewTransform | null {
  if (nodes.length === 0) return null;
  let left = Infinity;
  let right = -Infinity;
  let top = Infinity;
  let bottom = -Infinity;
  for (const node of nodes) {
    left = Math.min(left, node.x - 80);
    right = Math.max(right, node.x + 80);
    top = Math.min(top, node.y - 60);
    bottom = Math.max(bottom, node.y + 60);
  }
  const boxWidth = Math.max(1, right - left);
  const boxHeight = Math.max(1, bottom - top);
  const zoom = clampZoom(Math.min((width - 40) / boxWidth, (height - 40) / boxHeight), FIT_MAX_ZOOM);
  return { zoom, x: (width - boxWidth * zoom) / 2 - left * zoom, y: (height - boxHeight * zoom) / 2 - top * zoom };
}

/** A canvas point in graph units. */
export const toGraph = (view: ViewTransform, px: number, py: number) => ({ x: (px - view.x) / view.zoom, y: (py - view.y) / view.zoom });
