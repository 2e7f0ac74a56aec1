import { describe, expect, it } from "vitest";
import { buildResearchMemo } from "./notebook";

describe("buildResearchMemo", () => {
  it("numbers the notes with their sources under the matter's name, without a final line feed", () => {
    expect(buildResearchMemo([{ content: "Bail is the rule.", source: "Manual Note" }, { content: "See 480 BNSS.", source: "" }], "")).toBe(
      "RESEARCH MEMO\nMATTER: LEGAL CASE\n\n1. [Manual Note]\nBail is the rule.\n\n2. [Manual Note]\nSee 480 BNSS.",
    );
    expect(buildResearchMemo([{ content: "A", source: "SCC 2024" }], "Sharma v. State")).toBe("RESEARCH MEMO\nMATTER: Sharma v. State\n\n1. [SCC 2024]\nA");
  });
});
