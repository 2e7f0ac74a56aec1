import { describe, expect, it } from "vitest";
import { directDraftOption, isDraftRequest, isOptionQuestion, isRiskOverride, matchDraftOption } from "./request-classification";
import type { DraftRecommendation } from "./types";

const option = (rank: number, title: string, documentType: string, fields: Partial<DraftRecommendation> = {}): DraftRecommendation => ({
  id: `option-${rank}`,
  rank,
  title,
  documentType,
  readiness: "ready",
  reason: "",
  missingInformation: [],
  ...fields,
});
const THREE = [
  option(1, "Anticipatory Bail Application", "bail_application"),
  option(2, "Writ Petition", "writ_petition"),
  option(3, "Legal Notice", "legal_notice"),
];

describe("isDraftRequest", () => {
  it.each([
    ["what documents do we need", false],
    ["please draft a legal notice", true],
    ["Draft the reply to the show cause notice", true],
    ["can you draft an affidavit", true],
    ["Draw up a plaint for recovery", true],
    ["Please prepare a draft of the written submissions; which points matter?", true],
    ["prepare an affidavit of the client's income", true],
    ["prepare an affidavit and tell me how much you would charge for it", false],
    ["write a bail application for the accused", true],
    ["Why was the bail application rejected?", false],
    ["Summarize the FIR", false],
    ["I need an application", false],
    ["write to me about the case", false],
    ["", false],
  ])("%j → %s", (message, expected) => {
    expect(isDraftRequest(message)).toBe(expected);
  });
});

describe("isOptionQuestion", () => {
  it.each([
    ["why the first one?", true],
    ["Which one should go first", true],
    ["compare the options", true],
    ["explain option 2", true],
    ["why is this case weak", false],
    ["rate the second one", false],
    ["what's wrong with the first one", false],
    ["whats wrong with the first one", false],
    ["help me with that option", false],
    ["summarize the FIR", false],
    [`why ${"x".repeat(120)}`, false],
  ])("%j → %s", (message, expected) => {
    expect(isOptionQuestion(message)).toBe(expected);
  });
});

describe("matchDraftOption", () => {
  it.each(["option 2", "#2", "2nd", "second", "option two", "let's go with 2", "lets pick the #2 please", "2", "recommendation 2", "Draft the second one"])(
    "%j picks the second of three",
    (message) => {
      expect(matchDraftOption(message, THREE)?.id).toBe("option-2");
    },
  );

  it.each([
    ["option 4", null],
    ["option 4, the writ petition", "option-2"],
    ["go with the legal notice", "option-3"],
    ["the bail application please", "option-1"],
    ["proceed with the notice", "option-3"],
    ["file the petition", "option-2"],
    ["the petition", null],
    ["what about the second one?", null],
    ["why the writ petition", null],
    ["why not draft the second one?", "option-2"],
    ["tell me about option 1", null],
    ["option 0", null],
    ["", null],
  ])("%j → %s", (message, expected) => {
    expect(matchDraftOption(message, THREE)?.id ?? null).toBe(expected);
  });

  it("picks nothing from an empty list", () => {
    expect(matchDraftOption("option 1", [])).toBeNull();
  });
});

describe("isRiskOverride", () => {
  const writ = option(2, "Writ Petition", "writ_petition");
  it.each([
    ["draft the writ petition despite the risk", true],
    ["Proceed with the Writ Petition despite risk", true],
    ["proceed despite the risk", false],
    ["draft the writ petition, I know the risk", false],
    [`draft ${"x".repeat(90)} despite the risk, writ petition`, false],
  ])("%j → %s", (message, expected) => {
    expect(isRiskOverride(message, writ)).toBe(expected);
  });
});

describe("directDraftOption", () => {
  it.each([
    ["Draft an ANTICIPATORY bail application", "Anticipatory Bail Application", "bail_application"],
    ["regular bail application for Ravi", "Regular Bail Application", "bail_application"],
    ["please draft a legal notice", "Legal Notice", "legal_notice"],
    ["an affidavit of service", "Affidavit", "affidavit"],
    ["the plaint", "Plaint", "plaint"],
    ["written submissions for the hearing", "Written Submissions", "written_submissions"],
    ["written submission", "Written Submissions", "written_submissions"],
    ["an appeal by way of petition", "Appeal", "appeal"],
    ["a writ petition", "Petition", "writ_petition"],
    ["the supply contract", "Contract", "commercial_agreement"],
    ["a settlement agreement", "Agreement", "commercial_agreement"],
    ["a motion to dismiss", "Motion", "interim_application"],
    ["an application for exemption", "Application", "interim_application"],
  ])("%j → %s (%s)", (message, title, documentType) => {
    expect(directDraftOption(message)).toEqual({
      id: "direct-request",
      rank: 1,
      title,
      documentType,
      readiness: "ready",
      reason: "",
      missingInformation: [],
    });
  });

  it("names nothing for a message without a document", () => {
    expect(directDraftOption("draft something nice")).toBeNull();
  });
});
