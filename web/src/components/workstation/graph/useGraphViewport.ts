// The case graph's viewport: node drag, background pan, wheel and button zoom and the fit, over one view
// transform. A drag moves one node (its edges follow from the positions); a pan or zoom changes the transform only.
import { useCallback, useEffect, useRef, useState, type Dispatch, type MouseEvent as ReactMouseEvent, type RefObject, type SetStateAction } from "react";
import { BUTTON_FACTOR, fitTransform, toGraph, wheelFactor, zoomAbout, type ViewTransform } from "./layout";

interface Movable {
  id: string;
  x: number;
  y: number;
}

export interface GraphViewport {
  transform: ViewTransform;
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

export function useGraphViewport<N extends Movable>(options: {
  canvas: RefObject<HTMLElement | null>;
  nodes: readonly N[];
  setNodes: Dispatch<SetStateAction<N[]>>;
  setSelected: (id: string) => void;
  disabled: boolean;
  fitKey: string | null | undefined;
}): GraphViewport {
  const { canvas, nodes, setNodes, setSelected, disabled, fitKey } = options;
  const [transform, setTransform] = useState<ViewTransform>(INITIAL_TRANSFORM);
  const [draggedNode, setDraggedNode] = useState<string | null>(null);
  const [isPanning, setPanning] = useState(false);
  const view = useRef(transform);
  view.current = transform;
  const latestNodes = useRef(nodes);
  latestNodes.current = nodes;
  const drag = useRef<{ id: string; dx: number; dy: number } | null>(null);
  const pan = useRef<{ px: number; py: number; x: number; y: number } | null>(null);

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
        setNodes((list) => list.map((n) => (n.id === dragging.id ? { ...n, x, y } : n)));
        return;
      }
      const start = pan.current;
      if (start) setTransform((t) => ({ ...t, x: start.x + px - start.px, y: start.y + py - start.py }));
    },
    [pointer, setNodes],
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
      setTransform((t) => zoomAbout(t, wheelFactor(wheel.deltaY, wheel.ctrlKey), px, py));
    },
    [pointer],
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
      setTransform((t) => zoomAbout(t, factor, width / 2, height / 2));
    },
    [canvas],
  );
  const zoomIn = useCallback(() => zoomBy(BUTTON_FACTOR), [zoomBy]);
  const zoomOut = useCallback(() => zoomBy(1 / BUTTON_FACTOR), [zoomBy]);

  const fitToView = useCallback(() => {
    const element = canvas.current;
    const fitted = fitTransform(latestNodes.current, element?.clientWidth ?? 0, element?.clientHeight ?? 0);
    if (fitted) setTransform(fitted);
  }, [canvas]);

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

  return { transform, draggedNode, isPanning, handleNodeMouseDown, handleBackgroundMouseDown, handleMouseMove, handleMouseUp, handleWheel, zoomIn, zoomOut, fitToView };
}
