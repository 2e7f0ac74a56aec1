// An accessible vertical separator between two panes: dragged with the primary button or moved with the keys.
import { useRef, type KeyboardEvent, type PointerEvent } from "react";

export function Separator({
  label,
  side,
  width,
  min,
  max,
  onWidth,
}: {
  label: string;
  /** The pane it resizes: "left" grows to the right, "right" grows to the left. */
  side: "left" | "right";
  width: number;
  min: number;
  max: number;
  onWidth(width: number): void;
}) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  const sign = side === "left" ? 1 : -1;

  const onKeyDown = (event: KeyboardEvent) => {
    const moves: Record<string, number | "home" | "end"> = { ArrowRight: 10, ArrowLeft: -10, Home: "home", End: "end" };
    const move = moves[event.key];
    if (move === undefined) return;
    event.preventDefault();
    if (move === "home") onWidth(side === "left" ? min : max);
    else if (move === "end") onWidth(side === "left" ? max : min);
    else onWidth(width + sign * move);
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    drag.current = { x: event.clientX, width };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (drag.current) onWidth(drag.current.width + sign * (event.clientX - drag.current.x));
  };
  const end = () => {
    drag.current = null;
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={Math.round(width)}
      tabIndex={0}
      className={`ws-separator ws-separator--${side}`}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
    >
      <span className="ws-separator-grip" aria-hidden="true" />
    </div>
  );
}
