import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PaletteEntry } from "./palette";
import { SearchRunner, type SearchView } from "./runner";

const hit = (id: string): PaletteEntry => ({ id, group: "Matters", label: id, detail: "" });

let views: SearchView[];
let active: string | null;
let searches: { query: string; signal: AbortSignal; resolve(entries: PaletteEntry[]): void; reject(failure: unknown): void }[];

function runner() {
  return new SearchRunner({
    initial: () => [hit("initial")],
    activeMatterId: () => active,
    show: (view) => views.push(view),
    search: (query, signal) =>
      new Promise((resolve, reject) => {
        searches.push({ query, signal, resolve, reject });
      }),
  });
}
const last = () => views[views.length - 1];

beforeEach(() => {
  vi.useFakeTimers();
  views = [];
  active = "m1";
  searches = [];
});
afterEach(() => vi.useRealTimers());

describe("the debounced search", () => {
  it("shows the initial entries at once for a blank query", () => {
    runner().run("   ");
    expect(views).toEqual([{ entries: [hit("initial")], loading: false, error: null }]);
  });

  it("starts one search 180 ms after the last keystroke and cancels the earlier pending ones", async () => {
    const r = runner();
    r.run("b");
    expect(last()).toEqual({ entries: [], loading: true, error: null });
    await vi.advanceTimersByTimeAsync(100);
    r.run("ba");
    await vi.advanceTimersByTimeAsync(179);
    expect(searches).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(searches.map((s) => s.query)).toEqual(["ba"]);
    searches[0].resolve([hit("found")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ entries: [hit("found")], loading: false, error: null });
  });

  it("never paints a stale run, and aborts its requests", async () => {
    const r = runner();
    r.run("bail");
    await vi.advanceTimersByTimeAsync(180);
    r.run("writ");
    expect(searches[0].signal.aborted).toBe(true);
    searches[0].resolve([hit("stale")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(views.some((v) => v.entries.some((e) => e.id === "stale"))).toBe(false);
  });

  it("drops an answer once the active matter changed", async () => {
    const r = runner();
    r.run("bail");
    await vi.advanceTimersByTimeAsync(180);
    active = "m2";
    searches[0].resolve([hit("for m1")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(last().loading).toBe(true);
  });

  it.each([
    [new Error("Search services are temporarily unavailable."), "Search services are temporarily unavailable."],
    [new Error(""), "Search failed."],
    ["plain text", "plain text"],
  ])("shows the failure %j as %j with no results", async (failure, text) => {
    const r = runner();
    r.run("bail");
    await vi.advanceTimersByTimeAsync(180);
    searches[0].reject(failure);
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ entries: [], loading: false, error: text });
  });

  it("shows nothing of a run cancelled by closing", async () => {
    const r = runner();
    r.run("bail");
    r.cancel();
    await vi.advanceTimersByTimeAsync(500);
    expect(searches).toHaveLength(0);
    r.run("writ");
    await vi.advanceTimersByTimeAsync(180);
    r.cancel();
    searches[0].reject(Object.assign(new Error("Search cancelled"), { name: "AbortError" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ entries: [], loading: true, error: null });
  });
});
