import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../test-support/fake-host";
import { buildMatterCommand, executeRepositoryCommand, makeClientId, RepositoryFailure } from "./repository";
import { createWorkstationServices, type WorkstationServices } from "./services";

let repo: FakeRepository;
let services: WorkstationServices;

beforeEach(async () => {
  repo = createFakeRepository({ delayMs: 5 });
  installFakeHost((call) => repo.answer(call));
  services = createWorkstationServices("/cases");
  await services.matters.create({ id: "matter-a", name: "Alpha" });
  await services.matters.create({ id: "matter-b", name: "Beta" });
  repo.commands.length = 0;
});

afterEach(() => {
  services.dispose();
  removeFakeHost();
});

const matter = async (id: string) => (await services.matters.list()).items.find((m) => m.id === id)!;
const sent = () => repo.commands.map((c) => `${c.envelope.scope && (c.envelope.scope as { scopeId: string }).scopeId}@${c.envelope.expectedRevision}`);

describe("workstation services on a repository that enforces revisions", () => {
  it("runs two quick commands on one matter as n+1 and n+2, and two matters side by side", async () => {
    const [a, b] = [await matter("matter-a"), await matter("matter-b")];
    const replies = await Promise.all([
      services.matters.update(a, { court: "High Court" }),
      services.matters.update(a, { caseNumber: "CS 1/2026" }),
      services.matters.update(b, { court: "District Court" }),
    ]);
    expect(replies.map((r) => r.revision)).toEqual([1, 2, 1]);
    // Beta's command did not wait for Alpha's second one.
    expect(sent()).toEqual(["matter-a@0", "matter-b@0", "matter-a@1"]);
    expect(services.revisions.of({ scopeType: "matter", scopeId: "matter-a" })).toBe(2);
    expect(repo.matters.find((m) => m.id === "matter-a")).toMatchObject({ court: "High Court", caseNumber: "CS 1/2026" });
  });

  it("takes the workspace revision in turn for matters and settings", async () => {
    const [created, setting] = await Promise.all([
      services.matters.create({ id: "matter-c", name: "  Gamma  " }),
      services.settings.set("lawyerName", "A. Advocate"),
    ]);
    expect([created.reply.revision, setting.revision]).toEqual([3, 4]);
    const envelope = repo.commands[0].envelope as Record<string, any>;
    expect(envelope).toMatchObject({
      commandVersion: 1,
      actor: { actorType: "local-user" },
      scope: { scopeType: "workspace", scopeId: repo.workspaceId },
      entity: { entityType: "matter", entityId: "matter-c" },
      payload: { type: "matterCreate", id: "matter-c", name: "Gamma", status: "Active" },
    });
    expect(envelope.commandId).toMatch(/^matterCreate-[0-9a-f-]{36}$/);
    expect(repo.commands[1].envelope).toMatchObject({ entity: { entityType: "setting", entityId: "lawyerName" } });
  });

  it.each([
    ["the repository's form", "current_revision"],
    ["the document commands' form", "currentRevision"],
  ])("fails a conflict in %s, reads the revision again and sends nothing twice", async (_, form) => {
    const a = await matter("matter-a");
    const conflicts: unknown[] = [];
    services.onConflict((scope) => conflicts.push(scope));
    repo.bump("matter:matter-a");
    repo.bump("matter:matter-a");
    const attempt =
      form === "current_revision"
        ? services.matters.update(a, { court: "X" })
        : services.documents.import({ matterId: "matter-a", sourcePath: "/cases/a.pdf" });
    // The fake host runs in a web view stand-in, so the document commands count as in the desktop application.
    const failure = await attempt.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RepositoryFailure);
    expect(failure).toMatchObject({ code: "REVISION_CONFLICT", currentRevision: 2, message: "REVISION_CONFLICT" });
    expect(conflicts).toEqual([{ scopeType: "matter", scopeId: "matter-a" }]);
    expect(services.revisions.of({ scopeType: "matter", scopeId: "matter-a" })).toBe(2);
    expect(repo.commands.length).toBeLessThanOrEqual(1);
    // The next command goes with the revision read after the conflict.
    await expect(services.matters.update(a, { court: "Y" })).resolves.toMatchObject({ revision: 3 });
  });

  it("turns a text rejection into PERSISTENCE_ERROR with the whole text, and passes repository objects through", async () => {
    const text = "invalid args `envelope` for command `execute_repository_command`: missing field `type`";
    repo.failNext("execute_repository_command", text);
    const envelope = buildMatterCommand("matter-a", 0, "matter", "matter-a", { type: "matterUpdate" });
    await expect(executeRepositoryCommand("/cases", envelope)).rejects.toMatchObject({ code: "PERSISTENCE_ERROR", message: text });
    repo.failNext("execute_repository_command", { code: "NOT_FOUND", entity: "matter" });
    await expect(executeRepositoryCommand("/cases", envelope)).rejects.toMatchObject({ code: "NOT_FOUND", message: "matter" });
    await expect(executeRepositoryCommand(null, envelope)).rejects.toMatchObject({
      code: "PERSISTENCE_ERROR",
      message: "Native repository is unavailable",
    });
  });

  it("refuses unknown setting keys and values over 10,000 UTF-8 bytes before sending", async () => {
    await expect(services.settings.set("Theme", "dark")).rejects.toThrow("Unsupported local setting");
    await expect(services.settings.set("lawyerName", "é".repeat(5001))).rejects.toThrow("Setting value is too large");
    expect(repo.commands).toEqual([]);
    await expect(services.settings.set("lawyerName", "é".repeat(5000))).resolves.toMatchObject({ revision: 3 });
  });
});

describe("makeClientId", () => {
  it("gives a UUID form, and a time form without a UUID source", () => {
    expect(makeClientId("doc")).toMatch(/^doc-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const original = crypto.randomUUID;
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(makeClientId("doc")).toMatch(/^doc-\d{13}-[0-9a-z]{10}$/);
    } finally {
      Object.defineProperty(crypto, "randomUUID", { value: original, configurable: true });
    }
  });
});
