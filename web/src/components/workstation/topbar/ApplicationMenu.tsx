// The application menu bar (File, Edit, View, Help). Triggers are reached with Tab; the items with the arrow keys
// only, disabled ones skipped. Choosing an item closes the menu, then runs its action.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

export interface MenuItem {
  label: string;
  shortcut?: string;
  action(): void;
  disabled?: boolean;
  /** Editing items act on the element that had focus before the menu opened. */
  editing?: boolean;
}

export type MenuEntry = MenuItem | "separator";

export interface Menu {
  id: string;
  label: string;
  items: MenuEntry[];
}

const isItem = (entry: MenuEntry): entry is MenuItem => entry !== "separator";

export function ApplicationMenu({ menus }: { menus: Menu[] }) {
  const [openId, setOpenId] = useState<string | null>(null);
  const [focusFirst, setFocusFirst] = useState<string | null>(null);
  const barRef = useRef<HTMLElement | null>(null);
  const triggers = useRef(new Map<string, HTMLButtonElement>());
  const items = useRef<HTMLButtonElement[]>([]);
  const focusBefore = useRef<HTMLElement | null>(null);

  const open = useCallback((id: string | null, withFirstItem = false) => {
    setOpenId((was) => {
      if (was === null && id !== null) {
        const focused = document.activeElement as HTMLElement | null;
        focusBefore.current = focused && !barRef.current?.contains(focused) ? focused : null;
      }
      return id;
    });
    setFocusFirst(withFirstItem ? id : null);
  }, []);

  useLayoutEffect(() => {
    if (!focusFirst || focusFirst !== openId) return;
    setFocusFirst(null);
    items.current.find((item) => !item.disabled)?.focus();
  }, [focusFirst, openId]);

  useEffect(() => {
    if (openId === null) return;
    const onPress = (event: PointerEvent | MouseEvent) => {
      if (barRef.current && !barRef.current.contains(event.target as Node)) setOpenId(null);
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("mousedown", onPress, true);
    };
  }, [openId]);

  const index = (id: string) => menus.findIndex((menu) => menu.id === id);
  const neighbour = (id: string, step: number) => menus[(index(id) + step + menus.length) % menus.length].id;

  function onTriggerKey(event: KeyboardEvent<HTMLButtonElement>, id: string) {
    switch (event.key) {
      case "ArrowRight":
      case "ArrowLeft": {
        event.preventDefault();
        const next = neighbour(id, event.key === "ArrowRight" ? 1 : -1);
        open(next);
        triggers.current.get(next)?.focus();
        break;
      }
      case "ArrowDown":
      case "Enter":
      case " ":
        event.preventDefault();
        open(id, true);
        break;
      case "Escape":
        if (openId !== null) {
          event.preventDefault();
          event.stopPropagation();
          setOpenId(null);
        }
        break;
    }
  }

  function onItemKey(event: KeyboardEvent<HTMLButtonElement>, id: string) {
    const enabled = items.current.filter((item) => !item.disabled);
    const at = enabled.indexOf(event.currentTarget);
    let target: HTMLButtonElement | undefined;
    switch (event.key) {
      case "ArrowDown":
        target = enabled[(at + 1) % enabled.length];
        break;
      case "ArrowUp":
        target = enabled[(at - 1 + enabled.length) % enabled.length];
        break;
      case "Home":
        target = enabled[0];
        break;
      case "End":
        target = enabled[enabled.length - 1];
        break;
      case "ArrowRight":
      case "ArrowLeft": {
        event.preventDefault();
        const next = neighbour(id, event.key === "ArrowRight" ? 1 : -1);
        open(next, true);
        return;
      }
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        setOpenId(null);
        triggers.current.get(id)?.focus();
        return;
      default:
        return;
    }
    event.preventDefault();
    target?.focus();
  }

  function choose(menuId: string, item: MenuItem) {
    if (item.disabled) return;
    setOpenId(null);
    const back = focusBefore.current;
    if (item.editing && back && back.isConnected) back.focus();
    else triggers.current.get(menuId)?.focus();
    item.action();
  }

  items.current = [];
  return (
    <nav ref={barRef} className="ws-menubar" aria-label="Application menu" data-no-drag="" onMouseDown={(event) => event.stopPropagation()}>
      <ul className="ws-menubar-list" role="menubar" aria-label="Application menu">
        {menus.map((menu) => {
          const isOpen = openId === menu.id;
          return (
            <li key={menu.id} className="ws-menubar-entry" role="none">
              <button
                ref={(el) => {
                  if (el) triggers.current.set(menu.id, el);
                  else triggers.current.delete(menu.id);
                }}
                type="button"
                role="menuitem"
                id={`ws-menu-trigger-${menu.id}`}
                className={isOpen ? "ws-menubar-trigger ws-menubar-trigger--open" : "ws-menubar-trigger"}
                aria-haspopup="menu"
                aria-expanded={isOpen}
                aria-controls={isOpen ? `ws-menu-${menu.id}` : undefined}
                onClick={() => open(isOpen ? null : menu.id)}
                onMouseEnter={() => {
                  if (openId !== null && !isOpen) open(menu.id);
                }}
                onKeyDown={(event) => onTriggerKey(event, menu.id)}
              >
                {menu.label}
              </button>
              {isOpen && (
                <div className="ws-menu" role="menu" id={`ws-menu-${menu.id}`} aria-labelledby={`ws-menu-trigger-${menu.id}`}>
                  {menu.items.map((entry, position) =>
                    isItem(entry) ? (
                      <button
                        key={entry.label}
                        ref={(el) => {
                          if (el) items.current.push(el);
                        }}
                        type="button"
                        role="menuitem"
                        tabIndex={-1}
                        className="ws-menu-item"
                        disabled={entry.disabled}
                        aria-disabled={entry.disabled || undefined}
                        onKeyDown={(event) => onItemKey(event, menu.id)}
                        onMouseDown={(event) => {
                          if (entry.editing) event.preventDefault();
                        }}
                        onClick={() => choose(menu.id, entry)}
                      >
                        <span>{entry.label}</span>
                        {entry.shortcut && <span className="ws-menu-shortcut">{entry.shortcut}</span>}
                      </button>
                    ) : (
                      <div key={`separator-${position}`} role="separator" className="ws-menu-separator" />
                    ),
                  )}
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
