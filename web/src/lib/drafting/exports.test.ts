import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDocx, docxFileName, docxParagraphs } from "./docx-document";
import {
  buildPrintDocument,
  clientBriefingText,
  hasCourtHeading,
  MANUAL_EXPORT,
  PRINT_FRAME_ID,
  printDraft,
  watermarkedText,
  WATERMARK,
  whatsappText,
  type ExportPayload,
} from "./exports";

const payload = (content: string, extra: Partial<ExportPayload> = {}): ExportPayload => ({
  content,
  title: "Bail application",
  documentType: "pleading",
  courtHeader: { courtName: "In the Court of Sessions", caseNumber: "SC 12/2026", petitioner: "A. Kumar", respondent: "State", advocateName: "R. Rao", advocateBar: "D/1/2020" },
  exportClassification: MANUAL_EXPORT,
  ...extra,
});

afterEach(() => {
  vi.useRealTimers();
  document.getElementById(PRINT_FRAME_ID)?.remove();
});

describe("manual exports", () => {
  it.each([
    ["<p>IN THE HIGH COURT OF DELHI</p><p>x</p>", true],
    ["<h2>## Synopsis</h2>", true],
    ["<p>Facts</p><p>**Legal notice** to the party</p>", true],
    ["<p>Draft: terms</p>", true],
    ["<p>The matter is in the high court of Delhi</p>", false],
    ["<p>INDEXED records</p>", false],
  ])("reads %j as %s for its own court heading", (html, own) => {
    expect(hasCourtHeading(html)).toBe(own);
  });

  it("prints the banner, the generated header and signature unless the draft has its own heading, and no script", () => {
    const generated = buildPrintDocument(payload('<p onclick="x()">Grounds</p><script>alert(1)</script>'));
    expect(generated).toContain(`<div class="banner">${WATERMARK}</div>`);
    expect(generated).toContain("IN THE COURT OF SESSIONS");
    expect(generated).toContain("Bar Council No. D/1/2020");
    expect(generated).toContain("<p>Grounds</p>");
    expect(generated).not.toMatch(/<script|onclick/i);
    const own = buildPrintDocument(payload("<p>IN THE HIGH COURT OF DELHI</p>"));
    expect(own).not.toContain("VERSUS");
    expect(own).not.toContain("Advocate for the Petitioner/Applicant");
  });

  it.each([
    [undefined, "Export classification is required"],
    ["controlled-native-pending", "Browser print cannot be controlled"],
  ])("refuses the classification %j", (classification, message) => {
    expect(() => buildPrintDocument(payload("<p>x</p>", { exportClassification: classification }))).toThrow(message);
  });

  it("watermarks copied text and refuses any other classification", () => {
    expect(watermarkedText("Grounds", MANUAL_EXPORT)).toBe(`${WATERMARK}\n\nGrounds`);
    expect(() => watermarkedText("x", "controlled-native-pending")).toThrow("Renderer cannot select a controlled classification");
  });

  it("prints one frame of that id once, and a second export replaces the first one before it prints", () => {
    vi.useFakeTimers();
    const prints: unknown[] = [];
    const framePrint = vi.fn();
    const original = HTMLIFrameElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(original, "contentWindow")!;
    Object.defineProperty(HTMLIFrameElement.prototype, "contentWindow", {
      configurable: true,
      get() {
        const real = descriptor.get!.call(this) as Window;
        return Object.assign(Object.create(real), { focus: () => {}, print: () => (framePrint(), prints.push(this)) });
      },
    });
    try {
      printDraft(payload("<p>one</p>"));
      printDraft(payload("<p>two</p>"));
      expect(document.querySelectorAll(`#${PRINT_FRAME_ID}`)).toHaveLength(1);
      vi.advanceTimersByTime(250);
      expect(framePrint).toHaveBeenCalledTimes(1);
      expect(prints[0]).toBe(document.getElementById(PRINT_FRAME_ID));
      expect((document.getElementById(PRINT_FRAME_ID) as HTMLIFrameElement).contentDocument!.body.innerHTML).toContain("<p>two</p>");
      expect((document.getElementById(PRINT_FRAME_ID) as HTMLIFrameElement).contentDocument!.querySelector("script")).toBeNull();
      vi.advanceTimersByTime(60_000);
      expect(document.getElementById(PRINT_FRAME_ID)).toBeNull();
    } finally {
      Object.defineProperty(HTMLIFrameElement.prototype, "contentWindow", descriptor);
    }
  });
});

describe("DOCX and text exports", () => {
  const texts = (paragraphs: { runs: { text: string }[] }[]) => paragraphs.map((p) => p.runs.map((r) => r.text).join(""));

  it("writes the watermark, the pleading header, the body, the signature and the review line in order", () => {
    const paragraphs = docxParagraphs(payload("<h2>Facts</h2><p>The <strong>applicant</strong> &amp; co.</p><p>• first ground</p><p>1990–1995 here</p><p></p>"));
    expect(texts(paragraphs)).toEqual([
      "NON-CONTROLLED DRAFT - NOT VERIFIED OR COURT-READY",
      "IN THE COURT OF SESSIONS", "SC 12/2026", "A. Kumar", "... Petitioner / Applicant", "VERSUS", "State", "... Respondent", "BAIL APPLICATION",
      "Facts", "The applicant & co.", "first ground", "1990–1995 here", "",
      "R. Rao", "Bar Council No. D/1/2020", "Advocate for the Petitioner/Applicant", "- Draft generated for review purposes only -",
    ]);
    expect(paragraphs[10].runs).toEqual([{ text: "The " }, { text: "applicant", bold: true }, { text: " & co." }]);
    expect(paragraphs.filter((p) => p.bullet).map((p) => p.runs[0].text)).toEqual(["first ground"]);
  });

  it("leaves out the header, the signature and the review line of a draft with its own court heading", () => {
    expect(texts(docxParagraphs(payload("<p>IN THE HIGH COURT OF DELHI</p><p>Body</p>")))).toEqual([
      "NON-CONTROLLED DRAFT - NOT VERIFIED OR COURT-READY", "IN THE HIGH COURT OF DELHI", "Body",
    ]);
  });

  it("refuses a missing or controlled classification and names the file after the title", async () => {
    expect(() => docxParagraphs(payload("<p>x</p>", { exportClassification: undefined }))).toThrow("Export classification is required");
    expect(() => docxParagraphs(payload("<p>x</p>", { exportClassification: "controlled-native-pending" }))).toThrow("DOCX export cannot be controlled");
    expect([docxFileName("Bail: Draft #2"), docxFileName("  "), docxFileName("§§")]).toEqual(["Bail Draft 2.docx", "Draft.docx", "Draft.docx"]);
    const bytes = await buildDocx(payload("<p>Body</p>"));
    expect(String.fromCharCode(bytes[0], bytes[1])).toBe("PK");
  });

  it("writes WhatsApp text with its marks and credit, and a client update without a hearing cut at 500 characters", () => {
    expect(whatsappText("<p><strong>Bold</strong> and <em>it</em> <code>c</code></p><p>a<br>b &amp; c&nbsp;d</p><div>x</div><div>y</div>")).toBe(
      "*Bold* and _it_ `c`\n\na\nb & c dx\ny\n\n- Researched on Tessaron",
    );
    expect(whatsappText("")).toBe("");
    const update = clientBriefingText({ plainText: "w".repeat(600), caseNumber: "SC 12/2026", today: "05 March 2026" });
    expect(update).toBe(
      `Dear Sir/Madam,\n\nThis is to update you regarding your matter (SC 12/2026).\n\nAs of 05 March 2026:\n${"w".repeat(500)}\n\n` +
        "Please feel free to contact us for any queries.\n\nRegards,\nYour Advocate",
    );
    expect(clientBriefingText({ plainText: "x", hearingDate: "2026-04-01", advocateName: "R. Rao", today: "t" })).toContain(
      "Your next hearing date is: 2026-04-01\n\nPlease feel free",
    );
  });
});
