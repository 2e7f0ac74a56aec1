// "Document settings and header": the document format and the header fields of that format. Saving a pleading's
// settings writes the court, case number and client to the matter and the advocate's name and bar number to the
// settings; the other formats write the author's name. The dialog is modal and Escape closes it.
import { useState } from "react";
import { DOCUMENT_FORMATS, formatDescription, type DocumentFormat, type DocumentSettings } from "../../../lib/drafting/document-settings";
import { Button } from "../../primitives/Button";
import { useMatter, useModalDialog } from "../matter";

export function DocumentSettingsDialog({
  settings,
  onSaved,
  onClose,
}: {
  settings: DocumentSettings;
  onSaved(settings: DocumentSettings): void;
  onClose(): void;
}) {
  const matter = useMatter();
  const ref = useModalDialog<HTMLDivElement>(true, onClose);
  const [draft, setDraft] = useState(settings);
  const format = formatDescription(draft.documentType);
  const header = draft[format.header] as unknown as Record<string, string>;

  const setField = (name: string, value: string) =>
    setDraft((current) => ({ ...current, [format.header]: { ...current[format.header], [name]: value } }));

  const save = async () => {
    const activeId = matter.activeMatter?.id;
    let ok = true;
    if (draft.documentType === "pleading") {
      const court = draft.courtHeader;
      if (activeId) {
        ok = await matter.updateMatter(activeId, { court: court.courtName, caseNumber: court.caseNumber, client: court.petitioner });
      }
      ok = ok && (await matter.saveAppSetting("lawyerName", court.advocateName)).ok;
      ok = ok && (await matter.saveAppSetting("barEnrollment", court.advocateBar)).ok;
    } else {
      const author = { advisory: draft.advisoryHeader.preparedBy, commentary: draft.commentaryHeader.author, webinar: draft.webinarHeader.host }[
        draft.documentType as Exclude<DocumentFormat, "pleading">
      ];
      ok = (await matter.saveAppSetting("lawyerName", author)).ok;
    }
    onSaved(draft);
    if (!ok) return;
    matter.showToast("Document settings saved", "success");
    onClose();
  };

  return (
    <div className="ws-dialog-backdrop" data-dialog-backdrop="" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={ref} className="ws-dialog ws-drafting-settings" role="dialog" aria-modal="true" aria-labelledby="ws-drafting-settings-title">
        <h2 id="ws-drafting-settings-title" className="ws-dialog-title">
          Document settings and header
        </h2>
        <label className="ws-drafting-field">
          <span>Document format</span>
          <select
            value={draft.documentType}
            onChange={(event) => setDraft((current) => ({ ...current, documentType: event.currentTarget.value as DocumentFormat }))}
          >
            {DOCUMENT_FORMATS.map((f) => (
              <option key={f.value} value={f.value}>
                {f.label}
              </option>
            ))}
          </select>
        </label>
        {format.fields.map((field) => (
          <label key={field.name} className="ws-drafting-field">
            <span>{field.label}</span>
            <input value={header[field.name] ?? ""} placeholder={field.placeholder} onChange={(event) => setField(field.name, event.currentTarget.value)} />
          </label>
        ))}
        <div className="ws-dialog-actions">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" onClick={() => void save()}>
            Save Document Settings
          </Button>
        </div>
      </div>
    </div>
  );
}
