// The "Keyboard Shortcuts" guide: a modal dialog with the shell's keys in two columns.
import { useModalDialog } from "../matter";

const COLUMNS: [string, [string, string][]][] = [
  [
    "File & Workspace",
    [
      ["Ctrl+N", "New Case Matter"],
      ["Ctrl+O", "Open Case Folder"],
      ["Ctrl+Shift+W", "Close Case Folder"],
      ["Ctrl+Shift+O", "Import Documents"],
      ["Ctrl+S", "Save Draft Pad"],
      ["Ctrl+P", "Export / Print Draft"],
    ],
  ],
  [
    "Navigation & Tools",
    [
      ["Ctrl+K", "Command Palette"],
      ["Ctrl+1 / Ctrl+B", "Toggle Explorer"],
      ["Ctrl+Shift+C", "Toggle Copilot"],
      ["Ctrl+E", "Drafting Canvas"],
      ["Ctrl+Shift+I", "Matter Intelligence"],
      ["Ctrl+,", "Preferences & Settings"],
      ["Ctrl+/", "Shortcuts Guide"],
    ],
  ],
];

export function ShortcutsDialog({ onClose }: { onClose(): void }) {
  const ref = useModalDialog<HTMLDivElement>(true, onClose);
  return (
    <div
      className="ws-dialog-backdrop"
      data-dialog-backdrop=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={ref} className="ws-dialog ws-shortcuts-dialog" role="dialog" aria-modal="true" aria-labelledby="ws-shortcuts-title">
        <header className="ws-shortcuts-header">
          <h2 id="ws-shortcuts-title" className="ws-dialog-title">
            Keyboard Shortcuts
          </h2>
          <button type="button" className="om-icon-button om-icon-button--sm" aria-label="Close keyboard shortcuts" onClick={onClose}>
            x
          </button>
        </header>
        <div className="ws-shortcuts-columns">
          {COLUMNS.map(([title, lines]) => (
            <section key={title} aria-label={title}>
              <h3 className="ws-shortcuts-heading">{title}</h3>
              <ul className="ws-shortcuts-list">
                {lines.map(([keys, text]) => (
                  <li key={keys}>
                    <code>{keys}</code>: {text}
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
