// The drafting view's export menu, by keys: the first entry takes the focus, Up and Down move (wrapping), Home and
// End jump, Escape closes. Every entry is a manual, watermarked export of the working copy.
import { useEffect, useRef, type KeyboardEvent } from "react";

export interface ExportAction {
  label: string;
  run(): void;
}

export function ExportMenu({ sections, onClose }: { sections: [string | null, ExportAction[]][]; onClose(): void }) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, []);

  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 };
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
    } else if (event.key in move && items.length) {
      event.preventDefault();
      items[(move[event.key] + items.length) % items.length].focus();
    }
  };

  return (
    <div ref={menu} className="ws-drafting-menu" role="menu" aria-label="Export" onKeyDown={onKey}>
      {sections.map(([heading, actions], index) => (
        <div key={heading ?? index} role="group" aria-label={heading ?? undefined}>
          {heading && <p className="ws-drafting-menu-heading">{heading}</p>}
          {actions.map((action) => (
            <button key={action.label} type="button" role="menuitem" onClick={action.run}>
              {action.label}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
