// The manual exports of the drafting view: a DOCX through the native save dialog (or a download in a browser),
// the watermarked texts for the clipboard and WhatsApp, and the client update. Each one first runs the local checks
// and says that the draft stays a non-controlled, watermarked copy.
import { copyToClipboard, isDesktop, openExternalUrl, saveFileDialog, textOf, writeBinaryFile } from "../../../lib/desktop-bridge";
import { todayText } from "../../../lib/drafting/document-settings";
import {
  clientBriefingText,
  exportPlainText,
  MANUAL_EXPORT,
  printDraft,
  watermarkedText,
  whatsappShareUrl,
  whatsappText,
  type ExportPayload,
} from "../../../lib/drafting/exports";
import type { Toast } from "../../../lib/matter";

export const DOCX_MEDIA_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
type Notify = (message: string, type: Toast["type"]) => void;

/** Builds the DOCX and saves it where the user says (desktop) or downloads it (browser). */
export async function exportDocx(payload: ExportPayload, notify: Notify): Promise<void> {
  try {
    const { buildDocx, docxFileName } = await import("../../../lib/drafting/docx-document");
    const bytes = await buildDocx(payload);
    const name = docxFileName(payload.title);
    if (isDesktop()) {
      const picked = await saveFileDialog({ title: "Save Draft Document", defaultPath: name, filters: [{ name: "Word Document", extensions: ["docx"] }] });
      if (!picked.ok) throw new Error(picked.error);
      if (!picked.data) return;
      const written = await writeBinaryFile(picked.data, bytes);
      notify(written.ok ? "Draft document saved" : `Save failed: ${written.error}`, written.ok ? "success" : "error");
      return;
    }
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: DOCX_MEDIA_TYPE }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 0);
    notify("Draft document downloaded", "success");
  } catch (failure) {
    console.error("Draft DOCX export failed", failure);
    notify(`Export failed: ${textOf(failure)}`, "error");
  }
}

export interface ExportContext {
  payload(): ExportPayload;
  /** The local checks, whose report the audit strip shows. */
  check(): void;
  notify: Notify;
  close(): void;
  /** The date of the matter's first hearing deadline, when it has one. */
  hearingDate(): string | null;
}

export const MANUAL_EXPORT_NOTICE = "Exporting a non-controlled, watermarked draft. This does not claim verified or court-ready status.";

function manual(context: ExportContext) {
  context.check();
  context.notify(MANUAL_EXPORT_NOTICE, "info");
  return context.payload();
}

export function exportActions(context: ExportContext) {
  const { notify, close } = context;
  const share = async (text: string, message: string) => {
    close();
    const opened = await openExternalUrl(whatsappShareUrl(text));
    if (opened.ok) notify(message, "success");
  };
  return {
    pdf() {
      const payload = manual(context);
      printDraft(payload);
      close();
      notify("PDF print dialog opened", "success");
    },
    async docx() {
      const payload = manual(context);
      close();
      await exportDocx(payload, notify);
    },
    async copyWhatsapp() {
      const payload = manual(context);
      const copied = await copyToClipboard(watermarkedText(whatsappText(payload.content), MANUAL_EXPORT));
      close();
      if (copied.ok) notify("Copied for WhatsApp", "success");
    },
    async shareWhatsapp() {
      const payload = manual(context);
      await share(watermarkedText(whatsappText(payload.content), MANUAL_EXPORT), "Opening WhatsApp...");
    },
    async clientBriefing() {
      const payload = manual(context);
      const message = clientBriefingText({
        plainText: exportPlainText(payload.content).trim(),
        caseNumber: payload.courtHeader.caseNumber,
        hearingDate: context.hearingDate(),
        advocateName: payload.courtHeader.advocateName,
        today: todayText(),
      });
      await share(watermarkedText(message, MANUAL_EXPORT), "Client update template sent to WhatsApp");
    },
  };
}
