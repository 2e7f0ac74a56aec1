import { describe, expect, it } from "vitest";
import { buildDraftInstruction, buildDraftingMatterSheet, cleanCopilotReply, formatDraftRecommendations, planSummaryText } from "./reply-texts";

const bail = { title: "Anticipatory Bail Application", documentType: "bail_application" };

describe("draft request texts", () => {
  it.each([
    [bail, undefined, { documentType: "bail_application", documentSubtype: "anticipatory_bail" }],
    [{ title: "Regular Bail Application", documentType: "x" }, "FIR 12/2024", { documentType: "bail_application", documentSubtype: "regular_bail", userSuppliedDetails: "FIR 12/2024" }],
    [{ title: "Legal Notice", documentType: "legal_notice" }, "   ", { documentType: "legal_notice" }],
  ])("the matter sheet of %j with %j", (option, details, expected) => {
    expect(buildDraftingMatterSheet(option, details)).toEqual(expected);
  });

  it.each([
    [bail, undefined, "Draft a complete Anticipatory Bail Application under Section 482 BNSS from the matter files and verified Pinecone authorities. Do not invent missing facts or cite any authority that was not retrieved."],
    [
      { title: "Regular Bail Application" },
      "arrested on 3 May",
      "Draft a complete Regular Bail Application under the verified applicable BNSS bail provision from the matter files and verified Pinecone authorities. User-supplied missing details: arrested on 3 May Do not invent missing facts or cite any authority that was not retrieved.",
    ],
    [{ title: "Plaint" }, undefined, "Draft a complete Plaint from the matter files and verified Pinecone authorities. Do not invent missing facts or cite any authority that was not retrieved."],
  ])("the instruction for %j with %j", (option, details, expected) => {
    expect(buildDraftInstruction(option, details)).toBe(expected);
  });

  it("words a document plan", () => {
    const text = formatDraftRecommendations([
      { id: "a", rank: 1, title: "Anticipatory Bail Application", documentType: "bail_application", readiness: "ready", reason: "Arrest is imminent.", missingInformation: [] },
      { id: "b", rank: 2, title: "Legal Notice", documentType: "legal_notice", readiness: "needs_information", reason: "Recovery of dues.", missingInformation: ["amount due", "date of invoice"] },
    ]);
    expect(text).toBe(
      "Based on the matter files, I recommend:\n\n" +
        "1. **Anticipatory Bail Application** — Arrest is imminent.\n\n" +
        "2. **Legal Notice** — Recovery of dues.\n   Missing: amount due; date of invoice\n\n" +
        "Tell me which one to draft, for example “draft the first one”.",
    );
  });

  it.each([
    [{ summary: { body: "Nothing to draft before the hearing." } }, "Nothing to draft before the hearing."],
    [{ summary: { body: "  " } }, "I reviewed the matter files but could not identify a supported draft yet."],
    [null, "I reviewed the matter files but could not identify a supported draft yet."],
  ])("the summary of plan %j", (plan, expected) => {
    expect(planSummaryText(plan)).toBe(expected);
  });
});

describe("cleanCopilotReply", () => {
  it.each([
    ["a chip becomes its text", 'Under <ombra-chip kind="statute" ref="bnss-35">Section 35</ombra-chip> BNSS.', "Under Section 35 BNSS."],
    ["chips in any case, across lines, shortest match", '<OMBRA-CHIP a="1">one\ntwo</Ombra-Chip> and <ombra-chip>three</ombra-chip>', "one\ntwo and three"],
    ["an unclosed chip loses only its tag", "see <ombra-chip x>Section 3", "see Section 3"],
    ["other ombra- tags go", "<ombra-cite id=1/>Text</ombra-note> <b>bold</b>", "Text <b>bold</b>"],
    ["a tag without its end stays", "a <ombra-chip never closed", "a <ombra-chip never closed"],
    ["a lone number joins its line", "Steps:\n1.\n\nFile the application\n2.  \n**Serve** notice", "Steps:\n1. File the application\n2. **Serve** notice"],
    ["a lone number before punctuation stays", "Steps:\n1.\n(a) first", "Steps:\n1.\n(a) first"],
    ["lone markers before another marker or a blank line go", "List:\n-\n*\n\n- real item\n*\nEnd\n3.\n\nTail", "List:\n\n- real item\n*\nEnd\n3. Tail"],
    ["an empty heading before a heading goes", "Intro\n## Analysis\n### Issue\nText", "Intro\n### Issue\nText"],
    ["a heading with nothing after it goes", "Answer text\n\n## Next Steps\n  \n", "Answer text"],
    ["four or more line breaks become three", "a\n\n\n\n\n\nb", "a\n\n\nb"],
    ["exactly four become three, and three stay", "a\n\n\n\nb\n\n\nc", "a\n\n\nb\n\n\nc"],
    ["the result is trimmed", "  \n  text  \n ", "text"],
  ])("%s", (_name, input, expected) => {
    expect(cleanCopilotReply(input)).toBe(expected);
  });
});
