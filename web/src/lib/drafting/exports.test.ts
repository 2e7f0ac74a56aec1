import { afterEach, describe, expect, it, vi } from "vitest";
import { buildPrintDocument, hasCourtHeading, MANUAL_EXPORT, PRINT_FRAME_ID, printDraft, watermarkedText, WATERMARK, type ExportPayload } from "./exports";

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
