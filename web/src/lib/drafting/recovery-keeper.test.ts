import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BridgeResult, DraftRecovery } from "../desktop-bridge";
import { buildPersistenceScopeKey } from "../matter/persistence-scope";
import { checkpointKey, CHECKPOINT_MAX_AGE_MS, readBrowserCheckpoint, writeBrowserCheckpoint } from "./checkpoint-storage";
import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS, createRecoveryKeeper, LOAD_RETRY_MS, type RecoveryHost } from "./recovery-keeper";

const T0 = Date.parse("2026-03-01T10:00:00.000Z");
const scope = { workspacePath: "/Cases/", userId: "u-1", matterId: "m-1" };
const KEY = "/cases::u-1::m-1";

// The host's table of checkpoints, with each save held until released when asked.
function fakeHost() {
  const rows = new Map<string, DraftRecovery & { matterId: string }>();
  const saves: Array<{ scopeKey: string; matterId: string; title: string; content: string }> = [];
  let hold = false;
  const held: Array<() => void> = [];
  let failLoad: string | null = null;
  let clock = 0;
  const host: RecoveryHost = {
    async save(_w, matterId, scopeKey, title, content) {
      if (hold) await new Promise<void>((resolve) => held.push(resolve));
      saves.push({ scopeKey, matterId, title, content });
      const savedAt = `2026-03-01 10:00:${String(++clock).padStart(2, "0")}`;
      rows.set(scopeKey, { matterId, title, content, savedAt });
      return { ok: true, data: { savedAt } };
    },
    async load(_w, matterId, scopeKey): Promise<BridgeResult<DraftRecovery | null>> {
      if (failLoad) return { ok: false, error: failLoad };
      const row = rows.get(scopeKey);
      return { ok: true, data: row && row.matterId === matterId ? { title: row.title, content: row.content, savedAt: row.savedAt } : null };
    },
    async remove(_w, _m, scopeKey) {
      rows.delete(scopeKey);
      return { ok: true, data: undefined };
    },
  };
  return {
    host, rows, saves,
    hold(on: boolean) { hold = on; },
    release() { held.splice(0).reverse().forEach((resolve) => resolve()); },
    failLoads(message: string | null) { failLoad = message; },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the scope key", () => {
  it.each([
    [{ workspacePath: " C:\\Cases\\Delhi\\ ", userId: "U@Example.test", matterId: "M-1" }, "c:/cases/delhi::u@example.test::m-1"],
    [{}, "browser::anonymous::unassigned"],
    [{ workspacePath: "///", userId: " ", matterId: null }, "browser::anonymous::unassigned"],
  ])("of %j is %s", (parts, key) => {
    expect(buildPersistenceScopeKey(parts)).toBe(key);
  });
});

describe("the browser checkpoint", () => {
  const write = (content: string, at = T0) => writeBrowserCheckpoint(localStorage, { scope: KEY, matterId: "m-1", title: "T", content }, at);

  it("reads back what it wrote, sanitised, and deletes what is expired, foreign or malformed", () => {
    expect(write('<p onclick="x()">a</p>')).toMatchObject({ ok: true, checkpoint: { version: 2, content: "<p>a</p>", savedAt: "2026-03-01T10:00:00.000Z" } });
    expect(readBrowserCheckpoint(localStorage, KEY, T0 + CHECKPOINT_MAX_AGE_MS)?.content).toBe("<p>a</p>");
    expect(readBrowserCheckpoint(localStorage, KEY, T0 + CHECKPOINT_MAX_AGE_MS + 3_600_000)).toBeNull();
    expect(localStorage.getItem(checkpointKey(KEY))).toBeNull();

    for (const record of [{ version: 1 }, { scope: "other" }, { content: 7 }, { savedAt: "yesterday" }]) {
      localStorage.setItem(checkpointKey(KEY), JSON.stringify({ version: 2, scope: KEY, matterId: "m-1", title: "T", content: "c", savedAt: "2026-03-01T10:00:00Z", ...record }));
      expect(readBrowserCheckpoint(localStorage, KEY, T0)).toBeNull();
      expect(localStorage.getItem(checkpointKey(KEY))).toBeNull();
    }
    localStorage.setItem(checkpointKey(KEY), "{not json");
    expect(readBrowserCheckpoint(localStorage, KEY, T0)).toBeNull();
    expect(localStorage.getItem(checkpointKey(KEY))).toBe("{not json");
  });

  it("refuses a record over 1,500,000 characters and answers the storage's failures", () => {
    expect(write("x".repeat(1_500_000))).toEqual({ ok: false, error: "Draft is too large for browser recovery storage. Save a named version instead." });
    expect(writeBrowserCheckpoint(null, { scope: KEY, matterId: null, title: "", content: "" }, T0)).toEqual({ ok: false, error: "Local recovery storage is unavailable." });
    const full = { ...localStorage, setItem: () => { throw new Error("quota"); } } as unknown as Storage;
    expect(writeBrowserCheckpoint(full, { scope: KEY, matterId: null, title: "", content: "" }, T0)).toEqual({ ok: false, error: "The local recovery checkpoint could not be written." });
  });
});

describe("the recovery keeper", () => {
  it("writes within 300 ms of the last change, and at least every 2 s while the changes go on", async () => {
    const h = fakeHost();
    const keeper = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await keeper.open({ title: "T", content: "" });
    keeper.change("<p>a paragraph typed in one burst</p>", "T");
    await vi.advanceTimersByTimeAsync(300);
    expect(h.saves.map((s) => s.content)).toEqual(["<p>a paragraph typed in one burst</p>"]);
    expect(keeper.state).toMatchObject({ status: "saved", savedAt: "2026-03-01 10:00:01" });

    // A key every 100 ms for 5 s: never a pause, yet a checkpoint at least every AUTOSAVE_MAX_WAIT_MS.
    for (let key = 1; key <= 50; key += 1) {
      keeper.change(`<p>${"x".repeat(key)}</p>`, "T");
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(h.saves.length - 1).toBeGreaterThanOrEqual(Math.floor(5_000 / AUTOSAVE_MAX_WAIT_MS));
    await vi.advanceTimersByTimeAsync(300);
    expect(h.saves.at(-1)?.content).toBe(`<p>${"x".repeat(50)}</p>`);
  });

  it("writes a change typed while the checkpoint was still being read", async () => {
    const h = fakeHost();
    const keeper = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    const opening = keeper.open({ title: "T", content: "<p>a</p>" });
    keeper.change("<p>typed at once</p>", "T");
    await opening;
    await vi.advanceTimersByTimeAsync(300);
    expect(h.saves.map((s) => s.content)).toEqual(["<p>typed at once</p>"]);
  });

  it("autosaves once the changes pause, and offers a checkpoint that differs without writing over it", async () => {
    const h = fakeHost();
    const keeper = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await keeper.open({ title: "T", content: "<p>a</p>" });
    expect(keeper.state).toMatchObject({ armed: true, candidate: null, status: "idle" });
    keeper.change("<p>ab</p>", "T");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    keeper.change("<p>abc</p>", "T");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    expect(h.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.saves).toEqual([{ scopeKey: KEY, matterId: "m-1", title: "T", content: "<p>abc</p>" }]);
    expect(keeper.state).toMatchObject({ status: "saved", savedAt: "2026-03-01 10:00:01" });

    // A new view of the same scope with another working copy: offered, and typing writes nothing.
    const notices: string[] = [];
    const again = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage, notify: (m) => notices.push(m) });
    await again.open({ title: "T", content: "<p>saved version</p>" });
    expect(again.state).toMatchObject({ armed: false, candidate: { title: "T", content: "<p>abc</p>" } });
    again.change("<p>typing</p>", "T");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 3);
    await again.leave();
    expect(h.saves).toHaveLength(1);
    expect(again.restore()).toEqual({ title: "T", content: "<p>abc</p>" });
    expect(notices).toEqual(["Recovered local draft checkpoint"]);
    expect(again.state).toMatchObject({ armed: true, candidate: null, status: "saved" });

    // The same content is not offered; Keep current removes the row.
    const same = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await same.open({ title: "T", content: "<p>abc</p>" });
    expect(same.state).toMatchObject({ armed: true, candidate: null, status: "saved" });
    const other = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await other.open({ title: "Other", content: "<p>abc</p>" });
    await other.discard();
    expect(h.rows.size).toBe(0);
    expect(other.state).toMatchObject({ armed: true, candidate: null, status: "idle", savedAt: null });
  });

  it("writes one after another, so an older checkpoint never lands after a newer one", async () => {
    const h = fakeHost();
    const keeper = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await keeper.open({ title: "T", content: "" });
    h.hold(true);
    const first = keeper.persist("<p>older</p>", "T");
    await vi.advanceTimersByTimeAsync(0);
    h.hold(false);
    const second = keeper.persist("<p>newer</p>", "T");
    await vi.advanceTimersByTimeAsync(0);
    h.release();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(h.saves.map((s) => s.content)).toEqual(["<p>older</p>", "<p>newer</p>"]);
    expect(h.rows.get(KEY)?.content).toBe("<p>newer</p>");
  });

  it("after a failed host load stays unarmed, says so and tries again, so nothing overwrites the unread row", async () => {
    const h = fakeHost();
    h.rows.set(KEY, { matterId: "m-1", title: "T", content: "<p>unsaved work</p>", savedAt: "2026-03-01 09:00:00" });
    h.failLoads("Database lock error: poisoned");
    const keeper = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await keeper.open({ title: "T", content: "<p>old</p>" });
    expect(keeper.state).toMatchObject({ armed: false, status: "error", loadError: "Database lock error: poisoned" });
    keeper.change("<p>old, edited</p>", "T");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await keeper.leave();
    expect(h.saves).toEqual([]);

    h.failLoads(null);
    await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS);
    expect(keeper.state).toMatchObject({ armed: false, loadError: null, candidate: { content: "<p>unsaved work</p>" } });
  });

  it("moves a browser checkpoint to the host and never writes local storage itself", async () => {
    writeBrowserCheckpoint(localStorage, { scope: KEY, matterId: "m-1", title: "Browser", content: "<p>from the browser</p>" }, T0 - 1000);
    const h = fakeHost();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const keeper = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await keeper.open({ title: "T", content: "" });
    expect(h.rows.get(KEY)).toMatchObject({ title: "Browser", content: "<p>from the browser</p>" });
    expect(localStorage.getItem(checkpointKey(KEY))).toBeNull();
    expect(keeper.state.candidate).toEqual({ title: "Browser", content: "<p>from the browser</p>", savedAt: "2026-03-01 10:00:01" });
    keeper.restore();
    await keeper.persist("<p>more</p>", "Browser");
    expect(setItem).not.toHaveBeenCalled();
    setItem.mockRestore();
  });

  it("in a plain browser keeps the checkpoint in local storage and reports a checkpoint too large for it", async () => {
    const keeper = createRecoveryKeeper({ ...scope, host: null, storage: localStorage });
    await keeper.open({ title: "T", content: "" });
    expect(await keeper.persist("<p>a</p>", "T")).toBe(true);
    expect(readBrowserCheckpoint(localStorage, KEY, T0)?.content).toBe("<p>a</p>");
    expect(await keeper.persist("x".repeat(1_500_001), "T")).toBe(false);
    expect(keeper.state.status).toBe("error");

    vi.setSystemTime(T0 + CHECKPOINT_MAX_AGE_MS + 3_600_000);
    const later = createRecoveryKeeper({ ...scope, host: null, storage: localStorage });
    await later.open({ title: "T", content: "" });
    expect(later.state).toMatchObject({ armed: true, candidate: null, status: "idle" });
  });

  it("on a matter switch writes the old scope's own last text, and the new scope's keeper starts clean", async () => {
    const h = fakeHost();
    const first = createRecoveryKeeper({ ...scope, host: h.host, storage: localStorage });
    await first.open({ title: "One", content: "" });
    first.change("<p>matter one</p>", "One");
    const second = createRecoveryKeeper({ ...scope, matterId: "m-2", host: h.host, storage: localStorage });
    await first.dispose();
    await second.open({ title: "Two", content: "<p>matter two</p>" });
    first.change("<p>late</p>", "One");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.saves).toEqual([{ scopeKey: KEY, matterId: "m-1", title: "One", content: "<p>matter one</p>" }]);
    expect(second.scopeKey).toBe("/cases::u-1::m-2");
    expect(second.state).toMatchObject({ armed: true, candidate: null });
  });

  it("fails every write without an active matter in the desktop host", async () => {
    const save = vi.fn(async (_w: string, matterId: string) =>
      matterId ? { ok: true as const, data: { savedAt: "x" } } : { ok: false as const, error: "Draft recovery requires an active matter" });
    const host: RecoveryHost = { save, load: async () => ({ ok: true, data: null }), remove: async () => ({ ok: true, data: undefined }) };
    const keeper = createRecoveryKeeper({ ...scope, matterId: null, host, storage: localStorage });
    await keeper.open({ title: "T", content: "" });
    expect(await keeper.persist("<p>a</p>", "T")).toBe(false);
    expect(keeper.state.status).toBe("error");
  });
});
