import { describe, expect, it } from "vitest";
import { ACT_CHOICES, CRPC_TO_BNSS, IEA_TO_BSA, IPC_TO_BNS, resolveStatuteTransition, sectionKey } from "./statutes";

const noted = (table: Record<string, { note?: string }>) => Object.keys(table).filter((k) => table[k].note !== undefined);

describe("transition tables", () => {
  it.each([
    ["IPC_TO_BNS", IPC_TO_BNS, 75, ["124A", "302", "304A", "326A", "375", "376", "376AB", "376DB", "409", "420"]],
    ["CRPC_TO_BNSS", CRPC_TO_BNSS, 36, ["100", "154", "161", "164", "167", "173", "436", "436A", "437", "438", "439", "482"]],
    ["IEA_TO_BSA", IEA_TO_BSA, 15, ["25", "27", "45", "65A", "65B", "106", "113A", "114A"]],
  ])("%s has %i entries and notes exactly on its changed sections", (_name, table, count, notes) => {
    expect(Object.keys(table)).toHaveLength(count);
    expect(noted(table).sort()).toEqual([...notes].sort());
    for (const key of Object.keys(table)) expect(key).toMatch(/^\d+[A-Z]*$/);
  });

  it("keeps entries that share a new section, and each table's first, last and sub-section entries", () => {
    expect([IPC_TO_BNS["319"], IPC_TO_BNS["320"]]).toEqual([{ section: "114" }, { section: "114" }]);
    expect([IPC_TO_BNS["323"], IPC_TO_BNS["324"], IPC_TO_BNS["325"]].map((e) => e.section)).toEqual(["115(2)", "115(2)", "115(2)"]);
    expect([IPC_TO_BNS["120A"], IPC_TO_BNS["507"], IPC_TO_BNS["376DA"]]).toEqual([{ section: "61(1)" }, { section: "351(3)" }, { section: "70(2)" }]);
    expect([CRPC_TO_BNSS["61"], CRPC_TO_BNSS["482"].section, CRPC_TO_BNSS["165"]]).toEqual([{ section: "68" }, "528", { section: "185" }]);
    expect([IEA_TO_BSA["3"], IEA_TO_BSA["114A"].section, IEA_TO_BSA["65B"].note]).toEqual([
      { section: "2" },
      "119",
      "Electronic evidence certificate: BSA 63. Certificate requirements updated.",
    ]);
  });

  it("offers the seven acts, IPC first", () => {
    expect(ACT_CHOICES.map((c) => [c.option, c.act])).toEqual([
      ["IPC (Old)", "Indian Penal Code"],
      ["CrPC (Old)", "Code of Criminal Procedure"],
      ["IEA (Old)", "Indian Evidence Act"],
      ["BNS (New)", "BNS"],
      ["BNSS (New)", "Bharatiya Nagarik Suraksha Sanhita"],
      ["BSA (New)", "Bharatiya Sakshya Adhiniyam"],
      ["Constitution", "Constitution of India"],
    ]);
  });
});

const actOf = (choice: string) => ACT_CHOICES.find((c) => c.value === choice)!.act;

describe("resolveStatuteTransition", () => {
  it.each([
    ["IPC", "420", { section: "318(4)", code: "BNS", note: "Cheating and dishonestly inducing delivery of property." }],
    ["IPC", "415", { section: "318(1)", code: "BNS" }],
    ["IPC", "Section 302", { section: "103", code: "BNS", note: expect.stringContaining("Punishment for murder") }],
    ["IPC", "s. 302", { section: "103", code: "BNS", note: expect.any(String) }],
    ["IPC", "S.302", { section: "103", code: "BNS", note: expect.any(String) }],
    ["IPC", "SECTION   302  ", { section: "103", code: "BNS", note: expect.any(String) }],
    ["IPC", "302", { section: "103", code: "BNS", note: expect.any(String) }],
    ["IPC", " S. 302", null],
    ["IPC", "Sec. 302", null],
    ["IPC", "124a", null],
    ["IPC", "124A", { section: "152", code: "BNS", note: "Sedition renamed 'Acts endangering sovereignty'. Scope broadened." }],
    ["IPC", "34", null],
    ["IPC", "s.", null],
    ["CrPC", "436", { section: "478", code: "BNSS", note: "Bailable offences: Bail as of right. Identical." }],
    ["CrPC", "302", null],
    ["IEA", "106", { section: "106", code: "BSA", note: "Special knowledge: Identical." }],
    ["IEA", "17", { section: "15", code: "BSA" }],
    ["BNS", "302", null],
    ["BNSS", "436", null],
    ["BSA", "106", null],
    ["Constitution", "420", null],
  ])("%s %j", (choice, section, expected) => {
    expect(resolveStatuteTransition(choice, section, actOf(choice))).toEqual(expected);
  });

  it("tries the later tables after a miss in an earlier one", () => {
    // An act text naming both the penal code and the procedure code finds a procedure-only section.
    expect(resolveStatuteTransition("IPC", "436A", "Code of Criminal Procedure")).toEqual({ section: "479", code: "BNSS", note: expect.any(String) });
    expect(resolveStatuteTransition("x", "65B", "the evidence act")).toMatchObject({ section: "63", code: "BSA" });
  });

  it("takes the prefix off the start only, before trimming", () => {
    expect([sectionKey("Section302"), sectionKey("  section 302"), sectionKey("s. 124A "), sectionKey("302 s.")]).toEqual(["302", "section 302", "124A", "302 s."]);
  });
});
