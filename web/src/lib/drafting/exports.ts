// The manual exports of a draft: always classified "non-controlled-watermarked" and always carrying the watermark.
// The print document is a complete A4 HTML page without any script (the view prints its frame once itself); the
// watermarked text goes to the clipboard.
import type { AdvisoryHeader, CommentaryHeader, CourtHeader, DocumentFormat, WebinarHeader } from "./document-settings";
import { sanitizeDraftHtml } from "./sanitize";

export type { CourtHeader, DocumentFormat };

export const MANUAL_EXPORT = "non-controlled-watermarked";
export const WATERMARK = "NON-CONTROLLED DRAFT · NOT VERIFIED OR COURT-READY";
export const DOCX_WATERMARK = "NON-CONTROLLED DRAFT - NOT VERIFIED OR COURT-READY";
export const REVIEW_LINE = "- Draft generated for review purposes only -";
export const ADVISORY_DISCLAIMER = "Disclaimer: This advisory contains general legal information and does not constitute formal legal advice.";
export const WHATSAPP_SHARE = "https://wa.me/";
export const PRINT_FOOTER = "Non-controlled draft · not verified or court-ready · Draft generated for review purposes only";
export const PRINT_FRAME_ID = "ombra-print-frame";
export const PRINT_DELAY_MS = 250;
export const PRINT_FRAME_LIFETIME_MS = 60_000;

export interface ExportPayload {
  content: string;
  title: string;
  documentType: DocumentFormat;
  courtHeader: CourtHeader;
  advisoryHeader?: Partial<AdvisoryHeader>;
  commentaryHeader?: Partial<CommentaryHeader>;
  webinarHeader?: Partial<WebinarHeader>;
  exportClassification?: string;
}

function requireManual(classification: string | undefined, refusal: string) {
  if (!classification) throw new Error("Export classification is required");
  if (classification !== MANUAL_EXPORT) throw new Error(refusal);
}

const escape = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");

/** Every tag removed (nothing in its place), then the four entities decoded. */
export function exportPlainText(html: string): string {
  return html.replace(/<[^>]*>/g, "").replace(/&nbsp;/g, " ").replace(/&amp;/g, "&").replace(/&lt;/g, "<").replace(/&gt;/g, ">");
}

/** The watermark, a blank line and the text. */
export function watermarkedText(text: string, classification: string | undefined): string {
  requireManual(classification, "Renderer cannot select a controlled classification");
  return `${WATERMARK}\n\n${text}`;
}

const COURT_HEADING =
  /(^|\n)\s*(?:#+\s*|\*\*)?(?:IN THE\s+(?:COURT|HIGH COURT|SUPREME COURT|DISTRICT)|BEFORE THE\s+(?:COURT|HON'BLE|SESSIONS|PRINCIPAL)|SYNOPSIS|INDEX|DRAFT:?|APPLICATION FOR|APPLICATION UNDER|PETITION UNDER|PETITION FOR|LEGAL NOTICE)\b/i;

/** Whether the draft brings its own court heading, so that no header and no signature are generated. */
export function hasCourtHeading(html: string): boolean {
  return COURT_HEADING.test(exportPlainText(html.replace(/<\/(p|h[1-6]|div|li)>|<br\s*\/?>/gi, "$&\n")));
}

function header(payload: ExportPayload): string {
  const title = payload.title.trim();
  if (payload.documentType === "advisory") {
    const a = payload.advisoryHeader ?? {};
    const row = (label: string, value: string) => `<tr><td><strong>${label}</strong></td><td>${escape(value)}</td></tr>`;
    return (
      `<div style="border-bottom: 2px solid #1e3a8a"><p style="font-size: 18px; font-weight: bold; color: #1e3a8a">LEGAL CLIENT ADVISORY</p>` +
      `<table>${row("SUBJECT:", a.subject || title || "Advisory Update")}${row("DATE:", a.date ?? "")}` +
      `${row("TARGET CLIENTS:", a.clients || "All Valued Clients")}${row("PREPARED BY:", a.preparedBy || "Advocate")}</table></div>`
    );
  }
  if (payload.documentType === "commentary") {
    const c = payload.commentaryHeader ?? {};
    return (
      `<div style="text-align: center"><p style="font-size: 20px; font-weight: bold">${escape(c.title || title || "Legal Commentary")}</p>` +
      `<p>By: <em>${escape(c.author || "Advocate")}</em></p>` +
      `<p>Topic: ${escape(c.topic || "General Law")} | Date: ${escape(c.date ?? "")}</p><hr style="border: 1px solid #ccc; width: 80%"></div>`
    );
  }
  if (payload.documentType === "webinar") {
    const w = payload.webinarHeader ?? {};
    return (
      `<div style="background: #f8fafc; border: 1px solid #e2e8f0; padding: 12px"><p style="font-weight: bold">WEBINAR AGENDA OUTLINE</p>` +
      `<p style="font-weight: bold">${escape(w.title || title || "Webinar Session")}</p>` +
      `<p><strong>Presenter/Host:</strong> ${escape(w.host || "Advocate")}</p>` +
      `<p><strong>Target Audience:</strong> ${escape(w.audience || "Litigators")}</p>` +
      `<p><strong>Scheduled Date:</strong> ${escape(w.date ?? "")}</p></div>`
    );
  }
  const c = payload.courtHeader;
  const parts = [
    `<p style="text-align: center; font-weight: bold; font-size: 14px">${escape(c.courtName.toUpperCase())}</p>`,
    c.caseNumber && `<p style="text-align: center; font-size: 12px">${escape(c.caseNumber)}</p>`,
    c.petitioner && `<p><strong>${escape(c.petitioner)}</strong><br>... Petitioner/Applicant</p>`,
    `<p style="text-align: center; font-weight: bold">VERSUS</p>`,
    c.respondent && `<p><strong>${escape(c.respondent)}</strong><br>... Respondent</p>`,
    `<p style="text-align: center; font-weight: bold; font-size: 13px">${escape((title || "APPLICATION").toUpperCase())}</p>`,
    `<hr style="border: 1px solid #000; width: 60%">`,
  ];
  return `<div class="header">${parts.filter(Boolean).join("")}</div>`;
}

function signature(payload: ExportPayload): string {
  if (payload.documentType === "advisory") {
    return (
      `<div class="signature-block"><p><strong>Prepared by: ${escape(payload.advisoryHeader?.preparedBy || "Advocate")}</strong></p>` +
      `<p>${ADVISORY_DISCLAIMER}</p></div>`
    );
  }
  const c = payload.courtHeader;
  if (payload.documentType !== "pleading" || (!c.advocateName && !c.advocateBar)) return "";
  return (
    `<div class="signature-block" style="text-align: right"><p><strong>${escape(c.advocateName || "Advocate")}</strong></p>` +
    (c.advocateBar ? `<p>Bar Council No. ${escape(c.advocateBar)}</p>` : "") +
    `<p>Advocate for the Petitioner/Applicant</p></div>`
  );
}

const PRINT_STYLE = `@page { size: A4; margin: 2cm; }
body { font-family: "Times New Roman", Georgia, serif; font-size: 12.5px; line-height: 1.6; color: #000; max-width: 720px; margin: 0 auto; }
h1, h2, h3, h4 { margin: 14px 0 6px; page-break-after: avoid; }
p { text-align: justify; margin: 0 0 10px; }
ul, ol { padding-left: 24px; }
li { margin-bottom: 6px; }
table { width: 100%; border-collapse: collapse; font-size: 11.5px; page-break-inside: avoid; }
th, td { border: 1px solid #333; padding: 6px 8px; }
th { background: #f1f5f9; }
.signature-block, .verification-block, .deponent-block { page-break-inside: avoid; margin-top: 16px; }
.banner { border: 2px solid #991b1b; color: #991b1b; font-weight: bold; font-size: 11px; text-align: center; padding: 4px; }
.footer { text-align: center; font-size: 9px; color: #888; border-top: 1px solid #ddd; margin-top: 24px; padding-top: 6px; }
@media print { .no-print { display: none; } }`;

/** The complete printable document; it holds no script. */
export function buildPrintDocument(payload: ExportPayload): string {
  requireManual(payload.exportClassification, "Browser print cannot be controlled");
  const content = sanitizeDraftHtml(payload.content);
  const own = hasCourtHeading(content);
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${escape(payload.title.trim() || "Legal Draft")}</title>` +
    `<style>${PRINT_STYLE}</style></head><body>` +
    `<div class="banner">${WATERMARK}</div>` +
    (own ? "" : sanitizeDraftHtml(header(payload))) +
    content +
    (own ? "" : sanitizeDraftHtml(signature(payload))) +
    `<div class="footer">${PRINT_FOOTER}</div></body></html>`
  );
}

/**
 * Writes the print document into a fresh hidden frame and prints that frame once, 250 ms later; the frame goes
 * 60 s after. Without a frame document the window itself is printed.
 */
export function printDraft(payload: ExportPayload, view: Window = window): void {
  const documentText = buildPrintDocument(payload);
  view.document.getElementById(PRINT_FRAME_ID)?.remove();
  const frame = view.document.createElement("iframe");
  frame.id = PRINT_FRAME_ID;
  frame.setAttribute("aria-hidden", "true");
  frame.style.cssText = "position: fixed; width: 0; height: 0; border: 0; visibility: hidden;";
  view.document.body.appendChild(frame);
  const target = frame.contentDocument;
  if (!target) {
    frame.remove();
    view.print();
    return;
  }
  target.open();
  target.write(documentText);
  target.close();
  view.setTimeout(() => {
    // A later export took this frame's place: only the newest prints.
    if (!frame.isConnected) return;
    try {
      frame.contentWindow!.focus();
      frame.contentWindow!.print();
    } catch {
      view.print();
    }
    view.setTimeout(() => frame.remove(), PRINT_FRAME_LIFETIME_MS);
  }, PRINT_DELAY_MS);
}

/**
 * The text for WhatsApp: strong as *text*, em as _text_, code as `text`, a line break a new line, two paragraphs a
 * blank line apart, two divs a line apart, every other tag removed, and the closing credit line.
 */
export function whatsappText(html: string): string {
  const text = html
    .replace(/<(strong|b)(\s[^>]*)?>([\s\S]*?)<\/\1>/gi, "*$3*")
    .replace(/<(em|i)(\s[^>]*)?>([\s\S]*?)<\/\1>/gi, "_$3_")
    .replace(/<code(\s[^>]*)?>([\s\S]*?)<\/code>/gi, "`$2`")
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/<\/p>\s*<p(\s[^>]*)?>/gi, "\n\n")
    .replace(/<\/div>\s*<div(\s[^>]*)?>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;/g, " ")
    .replace(/&amp;/g, "&")
    .trim();
  return text ? `${text}\n\n- Researched on Tessaron` : "";
}

export const whatsappShareUrl = (text: string) => `${WHATSAPP_SHARE}?text=${encodeURIComponent(text)}`;

/** The client update: the matter's case number and first hearing when known, the first 500 characters of the draft. */
export function clientBriefingText(input: {
  plainText: string;
  caseNumber?: string;
  hearingDate?: string | null;
  advocateName?: string;
  today: string;
}): string {
  let message = "Dear Sir/Madam,\n\nThis is to update you regarding your matter";
  if (input.caseNumber) message += ` (${input.caseNumber})`;
  message += `.\n\nAs of ${input.today}:\n${input.plainText.slice(0, 500)}\n\n`;
  if (input.hearingDate) message += `Your next hearing date is: ${input.hearingDate}\n\n`;
  message += `Please feel free to contact us for any queries.\n\nRegards,\n${input.advocateName || "Your Advocate"}`;
  return message;
}
