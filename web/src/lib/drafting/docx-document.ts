// The DOCX form of a manual export: the watermark first, the generated header of the document format (unless the
// draft brings its own court heading), the body cut into paragraphs with bold, italic and underlined runs, the
// signature and the closing review line, on one page section with a page-number footer. The writer is loaded only
// when an export starts.
import { DOCX_WATERMARK, hasCourtHeading, MANUAL_EXPORT, REVIEW_LINE, type ExportPayload } from "./exports";
import { sanitizeDraftHtml } from "./sanitize";

type Docx = typeof import("docx");
type Align = "left" | "center" | "right" | "justified";

interface RunSpec {
  text: string;
  bold?: boolean;
  italics?: boolean;
  underline?: boolean;
  size?: number;
}

interface ParagraphSpec {
  runs: RunSpec[];
  align?: Align;
  before?: number;
  after?: number;
  bullet?: boolean;
}

const decode = (text: string) =>
  text
    .replace(/&nbsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&");

/** The runs of one piece of the body: strong or b, em or i and u set their style; other tags go, their text stays. */
export function runsOf(html: string): RunSpec[] {
  const runs: RunSpec[] = [];
  const depth = { bold: 0, italics: 0, underline: 0 };
  const styleOf: Record<string, keyof typeof depth> = { strong: "bold", b: "bold", em: "italics", i: "italics", u: "underline" };
  for (const token of html.split(/(<[^>]*>)/)) {
    if (!token) continue;
    const tag = /^<(\/?)([a-z0-9]+)/i.exec(token);
    if (tag) {
      const style = styleOf[tag[2].toLowerCase()];
      if (style) depth[style] = Math.max(0, depth[style] + (tag[1] ? -1 : 1));
      continue;
    }
    if (token.startsWith("<")) continue;
    const text = decode(token);
    if (!text) continue;
    runs.push({ text, ...(depth.bold && { bold: true }), ...(depth.italics && { italics: true }), ...(depth.underline && { underline: true }) });
  }
  return runs;
}

/** The body cut into paragraphs at every closing p tag; a piece that starts with a bullet mark becomes a bullet. */
export function bodyParagraphs(html: string): ParagraphSpec[] {
  const flat = html
    .replace(/<h[1-6][^>]*>([\s\S]*?)<\/h[1-6]>/gi, "<p><strong>$1</strong></p>")
    .replace(/<div[^>]*>/gi, "<p>")
    .replace(/<\/div>/gi, "</p>")
    .replace(/<br\s*\/?>/gi, "</p><p>");
  const pieces = flat.split(/<\/p>/i);
  // The text after the last closing tag is a piece only when it holds something.
  if (pieces.length > 1 && pieces[pieces.length - 1].trim() === "") pieces.pop();
  return pieces.map((raw) => {
    const piece = raw.replace(/<p(\s[^>]*)?>/gi, "").trim();
    if (!piece) return { runs: [], after: 180 };
    const text = decode(piece.replace(/<[^>]*>/g, "")).trim();
    if (/^[•\-–]/.test(text)) {
      const marked = piece.replace(/^((?:<[^>]*>)*)\s*[•\-–]\s*/, "$1");
      return { runs: runsOf(marked), bullet: true, align: "justified", after: 180 };
    }
    return { runs: runsOf(piece), align: "justified", after: 180 };
  });
}

const UNNAMED_COURT = `IN THE COURT OF ${"_".repeat(20)}`;

function headerParagraphs(payload: ExportPayload): ParagraphSpec[] {
  const title = payload.title.trim();
  const labelled = (label: string, value: string, after?: number): ParagraphSpec => ({
    runs: [{ text: label, bold: true }, { text: value }],
    ...(after !== undefined && { after }),
  });
  switch (payload.documentType) {
    case "advisory": {
      const a = payload.advisoryHeader ?? {};
      return [
        { runs: [{ text: "LEGAL CLIENT ADVISORY", size: 32, bold: true }], after: 240 },
        labelled("SUBJECT: ", a.subject || title || "Advisory Update"),
        labelled("DATE: ", a.date ?? ""),
        labelled("TARGET CLIENTS: ", a.clients || "All Valued Clients"),
        labelled("PREPARED BY: ", a.preparedBy || "Advocate", 360),
      ];
    }
    case "commentary": {
      const c = payload.commentaryHeader ?? {};
      return [
        { runs: [{ text: c.title || title || "Legal Commentary", size: 32, bold: true }], align: "center", after: 120 },
        { runs: [{ text: `By: ${c.author || "Advocate"}`, italics: true }], align: "center", after: 240 },
        { runs: [{ text: `Topic: ${c.topic || "General Law"} | Date: ${c.date ?? ""}`, size: 22 }], align: "center", after: 360 },
      ];
    }
    case "webinar": {
      const w = payload.webinarHeader ?? {};
      return [
        { runs: [{ text: "WEBINAR OUTLINE & AGENDA", size: 22, bold: true }] },
        { runs: [{ text: w.title || title || "Webinar Outline", size: 28, bold: true }], after: 120 },
        {
          runs: [
            { text: "Presenter/Host: ", bold: true },
            { text: w.host || "Advocate" },
            { text: "  |  Audience: ", bold: true },
            { text: w.audience || "Litigators" },
          ],
        },
        labelled("Scheduled Date: ", w.date ?? "", 360),
      ];
    }
    default: {
      const c = payload.courtHeader;
      const out: ParagraphSpec[] = [
        { runs: [{ text: (c.courtName || UNNAMED_COURT).toUpperCase(), size: 28, bold: true }], align: "center", after: 120 },
      ];
      if (c.caseNumber) out.push({ runs: [{ text: c.caseNumber, bold: true }], align: "center", after: 240 });
      if (c.petitioner) {
        out.push({ runs: [{ text: c.petitioner, bold: true }] });
        out.push({ runs: [{ text: "... Petitioner / Applicant", italics: true }], align: "right", after: 120 });
      }
      out.push({ runs: [{ text: "VERSUS", bold: true }], align: "center", before: 120, after: 120 });
      if (c.respondent) {
        out.push({ runs: [{ text: c.respondent, bold: true }] });
        out.push({ runs: [{ text: "... Respondent", italics: true }], align: "right", after: 240 });
      }
      out.push({
        runs: [{ text: (title || "APPLICATION").toUpperCase(), size: 28, bold: true, underline: true }],
        align: "center",
        before: 240,
        after: 360,
      });
      return out;
    }
  }
}

function signatureParagraphs(payload: ExportPayload): ParagraphSpec[] {
  const out: ParagraphSpec[] = [];
  const c = payload.courtHeader;
  if (payload.documentType === "pleading" && c.advocateName) {
    out.push({ runs: [{ text: c.advocateName, bold: true }], align: "right", before: 360 });
    if (c.advocateBar) out.push({ runs: [{ text: `Bar Council No. ${c.advocateBar}` }], align: "right" });
    out.push({ runs: [{ text: "Advocate for the Petitioner/Applicant" }], align: "right", after: 120 });
  } else if (payload.documentType === "advisory") {
    out.push({ runs: [{ text: `Prepared by: ${payload.advisoryHeader?.preparedBy || "Advocate"}`, bold: true }], before: 360 });
    out.push({
      runs: [{ text: "Disclaimer: This advisory contains general legal information and does not constitute formal legal advice.", size: 20, italics: true }],
      after: 120,
    });
  }
  out.push({ runs: [{ text: REVIEW_LINE, size: 18, italics: true }], align: "center", before: 480 });
  return out;
}

/** Every paragraph of the document, in order, before it is handed to the writer. */
export function docxParagraphs(payload: ExportPayload): ParagraphSpec[] {
  if (!payload.exportClassification) throw new Error("Export classification is required");
  if (payload.exportClassification !== MANUAL_EXPORT) throw new Error("DOCX export cannot be controlled");
  const content = sanitizeDraftHtml(payload.content);
  const own = hasCourtHeading(content);
  return [
    { runs: [{ text: DOCX_WATERMARK, bold: true }], align: "center", after: 240 },
    ...(own ? [] : headerParagraphs(payload)),
    ...bodyParagraphs(content),
    ...(own ? [] : signatureParagraphs(payload)),
  ];
}

function toParagraph(docx: Docx, spec: ParagraphSpec) {
  const alignment = { left: docx.AlignmentType.LEFT, center: docx.AlignmentType.CENTER, right: docx.AlignmentType.RIGHT, justified: docx.AlignmentType.JUSTIFIED };
  return new docx.Paragraph({
    ...(spec.align && { alignment: alignment[spec.align] }),
    ...(spec.bullet && { bullet: { level: 0 } }),
    spacing: { line: 480, after: spec.after ?? 60, ...(spec.before !== undefined && { before: spec.before }) },
    children: spec.runs.map(
      (run) =>
        new docx.TextRun({
          text: run.text,
          font: "Times New Roman",
          size: run.size ?? 24,
          ...(run.bold && { bold: true }),
          ...(run.italics && { italics: true }),
          ...(run.underline && { underline: {} }),
        }),
    ),
  });
}

/** The DOCX file's bytes. */
export async function buildDocx(payload: ExportPayload): Promise<Uint8Array> {
  const paragraphs = docxParagraphs(payload);
  const docx: Docx = await import("docx");
  const document = new docx.Document({
    styles: { default: { document: { run: { font: "Times New Roman", size: 24 }, paragraph: { spacing: { line: 480, after: 60 } } } } },
    sections: [
      {
        properties: { page: { margin: { top: 1440, bottom: 1440, right: 1440, left: 2160 } } },
        footers: {
          default: new docx.Footer({
            children: [
              new docx.Paragraph({
                alignment: docx.AlignmentType.CENTER,
                children: [new docx.TextRun({ children: [docx.PageNumber.CURRENT], font: "Times New Roman", size: 24 })],
              }),
            ],
          }),
        },
        children: paragraphs.map((spec) => toParagraph(docx, spec)),
      },
    ],
  });
  return new Uint8Array(await docx.Packer.toArrayBuffer(document));
}

/** The file name: the title (else "Draft") with every character but ASCII letters, digits and spaces removed. */
export function docxFileName(title: string): string {
  const kept = (title.trim() || "Draft").replace(/[^A-Za-z0-9 ]/g, "").trim();
  return `${kept || "Draft"}.docx`;
}
