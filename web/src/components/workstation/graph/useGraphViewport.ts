// The case graph's viewport: node drag, background pan, wheel and button zoom and the fit, over one view
// transform. A drag moves one node (its edges follow from the positions). A pan or zoom writes the transform onto
// the drawing's element and renders nothing: the view lives in a ref, not in React state.
import { useCallback, useEffect, useRef, useState, type Dispatch, type MouseEvent as ReactMouseEvent, type RefObject, type SetStateAction } from "react";
import { flushSync } from "react-dom";
import { BUTTON_FACTOR, fitTransform, toGraph, wheelFactor, zoomAbout, type ViewTransform } from "./layout";

interface Movable {
  id: string;
  x: number;
  y: number;
}

export interface GraphViewport {
  /** The view at the moment it is read; a pan or zoom does not render, so read it in handlers, not in render. */
  readonly transform: ViewTransform;
  /** Takes the drawing's element (the graph's svg), which then carries the view as its CSS transform. */
  surfaceRef(element: SVGSVGElement | null): void;
  draggedNode: string | null;
  isPanning: boolean;
  handleNodeMouseDown(node: Movable, event: ReactMouseEvent): void;
  handleBackgroundMouseDown(event: ReactMouseEvent): void;
  handleMouseMove(event: ReactMouseEvent): void;
  handleMouseUp(): void;
  handleWheel(event: WheelEvent | ReactMouseEvent): void;
  zoomIn(): void;
  zoomOut(): void;
  fitToView(): void;
}

export const INITIAL_TRANSFORM: ViewTransform = { x: 0, y: 0, zoom: 1 };

/** The view as a CSS transform about the drawing's top left corner, which is the canvas's. */
const cssTransform = (view: ViewTransform) => `translate(${view.x}px, ${view.y}px) scale(${view.zoom})`;

export function useGraphViewport<N extends Movable>(options: {
  canvas: RefObject<HTMLElement | null>;
  nodes: readonly N[];
  setNodes: Dispatch<SetStateAction<N[]>>;
  setSelected: (id: string) => void;
  disabled: boolean;
  fitKey: string | null | undefined;
}): GraphViewport {
  const { canvas, nodes, setNodes, setSelected, disabled, fitKey } = options;
  const [draggedNode, setDraggedNode] = useState<string | null>(null);
  const [isPanning, setPanning] = useState(false);
  const view = useRef<ViewTransform>(INITIAL_TRANSFORM);
  const surface = useRef<SVGSVGElement | null>(null);
  const latestNodes = useRef(nodes);
  latestNodes.current = nodes;
  const drag = useRef<{ id: string; dx: number; dy: number } | null>(null);
  const pan = useRef<{ px: number; py: number; x: number; y: number } | null>(null);

  // The transform sits on the svg element, not on a group inside it: a new scale inside an svg lays out all its
  // text again, one over the svg itself lays out nothing.
  const setView = useCallback((next: ViewTransform) => {
    view.current = next;
    if (surface.current) surface.current.style.transform = cssTransform(next);
  }, []);
  const surfaceRef = useCallback(
    (element: SVGSVGElement | null) => {
      surface.current = element;
      setView(view.current);
    },
    [setView],
  );

  const pointer = useCallback(
    (event: { clientX: number; clientY: number }) => {
      const box = canvas.current?.getBoundingClientRect();
      return { px: event.clientX - (box?.left ?? 0), py: event.clientY - (box?.top ?? 0) };
    },
    [canvas],
  );

  const handleNodeMouseDown = useCallback(
    (node: Movable, event: ReactMouseEvent) => {
      event.stopPropagation();
      if (disabled) return;
      const { px, py } = pointer(event);
      const at = toGraph(view.current, px, py);
      drag.current = { id: node.id, dx: at.x - node.x, dy: at.y - node.y };
      setDraggedNode(node.id);
      setSelected(node.id);
    },
    [disabled, pointer, setSelected],
  );

  const handleBackgroundMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      if (disabled || event.button !== 0) return;
      const { px, py } = pointer(event);
      pan.current = { px, py, x: view.current.x, y: view.current.y };
      setPanning(true);
    },
    [disabled, pointer],
  );

  const handleMouseMove = useCallback(
    (event: ReactMouseEvent) => {
      const { px, py } = pointer(event);
      const dragging = drag.current;
      if (dragging) {
        const at = toGraph(view.current, px, py);
        const x = at.x - dragging.dx;
        const y = at.y - dragging.dy;
        // Committed at once, so that the card and its edges move in the frame that handles the pointer's move
        // (a scheduled render would show them a frame later).
        flushSync(() => setNodes((list) => list.map((n) => (n.id === dragging.id ? { ...n, x, y } : n))));
        return;
      }
      const start = pan.current;
      if (start) setView({ ...view.current, x: start.x + px - start.px, y: start.y + py - start.py });
    },
    [pointer, setNodes, setView],
  );

  const handleMouseUp = useCallback(() => {
    drag.current = null;
    pan.current = null;
    setDraggedNode(null);
    setPanning(false);
  }, []);

  const handleWheel = useCallback(
    (event: WheelEvent | ReactMouseEvent) => {
      event.preventDefault();
      const wheel = event as WheelEvent;
      const { px, py } = pointer(wheel);
      setView(zoomAbout(view.current, wheelFactor(wheel.deltaY, wheel.ctrlKey), px, py));
    },
    [pointer, setView],
  );

  // The page must not scroll under the wheel, which a passive listener cannot prevent.
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const listener = (event: WheelEvent) => handleWheel(event);
    element.addEventListener("wheel", listener, { passive: false });
    return () => element.removeEventListener("wheel", listener);
  }, [canvas, handleWheel, nodes.length === 0]);

  const zoomBy = useCallback(
    (factor: number) => {
      const element = canvas.current;
      const width = element?.clientWidth ?? 0;
      const height = element?.clientHeight ?? 0;
      setView(zoomAbout(view.current, factor, width / 2, height / 2));
    },
    [canvas, setView],
  );
  const zoomIn = useCallback(() => zoomBy(BUTTON_FACTOR), [zoomBy]);
  const zoomOut = useCallback(() => zoomBy(1 / BUTTON_FACTOR), [zoomBy]);

  const fitToView = useCallback(() => {
    const element = canvas.current;
    const fitted = fitTransform(latestNodes.current, element?.clientWidth ?? 0, element?.clientHeight ?? 0);
    if (fitted) setView(fitted);
  }, [canvas, setView]);

  const count = nodes.length;
  useEffect(() => {
    if (count === 0) return;
    const frame = requestAnimationFrame(fitToView);
    const element = canvas.current;
    const observer = element && typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => fitToView()) : null;
    if (element) observer?.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, [fitKey, count, canvas, fitToView]);

  return {
    get transform() {
      return view.current;
    },
    surfaceRef,
    draggedNode,
    isPanning,
    handleNodeMouseDown,
    handleBackgroundMouseDown,
    handleMouseMove,
    handleMouseUp,
    handleWheel,
    zoomIn,
    zoomOut,
    fitToView,
  };
}
