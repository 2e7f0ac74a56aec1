// The frame of the client directory's dialogs: a modal over the whole page (the rest inert, focus kept inside,
// Escape closes, focus returns on closing), with its title, an optional description and a close button; a press
// on the backdrop outside the dialog closes it too.
import { useId, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useModalDialog } from "../matter";

export function ClientDialog({
  title,
  description,
  onClose,
  wide = false,
  children,
}: {
  title: string;
  description?: ReactNode;
  onClose(): void;
  wide?: boolean;
  children: ReactNode;
}) {
  const ref = useModalDialog<HTMLDivElement>(true, onClose);
  const id = useId();
  return createPortal(
    <div
      className="ws-dialog-backdrop"
      data-dialog-backdrop=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={ref}
        className={`ws-dialog cd-dialog${wide ? " cd-dialog--wide" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={description ? `${id}-description` : undefined}
      >
        <h2 id={`${id}-title`} className="ws-dialog-title cd-dialog-title">
          {title}
        </h2>
        {description && (
          <p id={`${id}-description`} className="cd-dialog-description">
            {description}
          </p>
        )}
        {children}
        {/* Last in the tab order, first in the corner: the focus starts on the dialog's first field. */}
        <button type="button" className="cd-dialog-close" aria-label={`Close ${title}`} onClick={onClose}>
          ×
        </button>
      </div>
    </div>,
    document.body,
  );
}
