// Minimize, maximize or restore, and close for the undecorated window; they do nothing outside the desktop.
import { Minus, Square, X } from "lucide-react";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../../../lib/desktop-bridge";

export function WindowControls() {
  return (
    <div className="ws-window-controls" role="group" aria-label="Window controls" data-no-drag="">
      <button type="button" className="ws-window-button ws-window-button--minimize" aria-label="Minimize application window" onClick={() => void minimizeWindow()}>
        <Minus size={15} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="ws-window-button ws-window-button--maximize"
        aria-label="Toggle maximize application window"
        onClick={() => void toggleMaximizeWindow()}
      >
        <Square size={12} aria-hidden="true" />
      </button>
      <button type="button" className="ws-window-button ws-window-button--close" aria-label="Close application window" onClick={() => void closeWindow()}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
