// The profile button at the top bar's right and its menu: who is signed in (or the offline guest), the settings
// and signing out.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";

export interface ProfileMenuProps {
  signedIn: boolean;
  email: string;
  role: string;
  onOpenSettings(): void;
  onSignOut(): void;
}

const nextFrame = (run: () => void) =>
  typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : setTimeout(run, 0);

export function ProfileMenu({ signedIn, email, role, onOpenSettings, onSignOut }: ProfileMenuProps) {
  const [open, setOpen] = useState(false);
  const areaRef = useRef<HTMLDivElement | null>(null);
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const menuRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: Event) => {
      if (areaRef.current && !areaRef.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("mousedown", onPress, true);
    };
  }, [open]);

  const itemsOf = () => Array.from(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? []);

  function onButtonKey(event: KeyboardEvent<HTMLButtonElement>) {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setOpen(true);
      nextFrame(() => itemsOf()[0]?.focus());
    } else if (event.key === "Escape" && open) {
      event.preventDefault();
      setOpen(false);
    }
  }

  function onMenuKey(event: KeyboardEvent<HTMLDivElement>) {
    const items = itemsOf();
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    let target: HTMLButtonElement | undefined;
    if (event.key === "ArrowDown") target = items[(at + 1) % items.length];
    else if (event.key === "ArrowUp") target = items[(at - 1 + items.length) % items.length];
    else if (event.key === "Home") target = items[0];
    else if (event.key === "End") target = items[items.length - 1];
    else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      buttonRef.current?.focus();
      return;
    } else return;
    event.preventDefault();
    target?.focus();
  }

  const choose = (action: () => void) => {
    setOpen(false);
    buttonRef.current?.focus();
    action();
  };

  const initial = signedIn ? (email.charAt(0) || "A").toUpperCase() : "O";
  return (
    <div ref={areaRef} className="ws-profile" data-no-drag="">
      <button
        ref={buttonRef}
        type="button"
        className="ws-profile-button"
        title={signedIn ? email : "Offline Workspace (Guest)"}
        aria-label={signedIn ? `Profile ${email}` : "Profile Offline Workspace (Guest)"}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        onKeyDown={onButtonKey}
      >
        <span className="ws-profile-initial">{initial}</span>
        <span className={signedIn ? "ws-profile-dot ws-profile-dot--online" : "ws-profile-dot"} aria-hidden="true" />
      </button>
      {open && (
        <div ref={menuRef} className="ws-profile-menu" role="menu" aria-label="User profile" onKeyDown={onMenuKey}>
          <div className="ws-profile-who">
            {signedIn ? (
              <>
                <strong className="ws-profile-email" title={email}>
                  {email}
                </strong>
                <span className="ws-profile-role">{role || "Legal Practitioner"}</span>
              </>
            ) : (
              <>
                <strong>Offline Workspace</strong>
                <span className="ws-profile-role">Local Guest Mode</span>
                <span className="ws-profile-offline">Cloud sync disconnected</span>
              </>
            )}
          </div>
          <div role="separator" className="ws-menu-separator" />
          <button type="button" role="menuitem" tabIndex={-1} className="ws-menu-item" onClick={() => choose(onOpenSettings)}>
            Settings Control Center
          </button>
          <button type="button" role="menuitem" tabIndex={-1} className="ws-menu-item ws-menu-item--danger" onClick={() => choose(onSignOut)}>
            {signedIn ? "Sign Out Profile" : "Exit to Sign In Screen"}
          </button>
        </div>
      )}
    </div>
  );
}
