import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createHealthRunner, HEALTH_DELAY_MS } from "./health";
import type { MatterRecord } from "./services";
import { EMPTY_RECORDS, matterStore, resetMatterStore } from "./store";

const matter = { id: "m-1", name: "", revision: 0 } as MatterRecord;
let runner: ReturnType<typeof createHealthRunner>;

beforeEach(() => {
  vi.useFakeTimers();
  const generation = resetMatterStore("/cases");
  runner = createHealthRunner({ generation, reporter: null });
});
afterEach(() => {
  runner.dispose();
  vi.useRealTimers();
});

const setChronology = (events: string[]) =>
  matterStore.setState((s) => ({
    records: {
      ...s.records,
      "m-1": { ...EMPTY_RECORDS, loaded: true, chronology: events.map((event, i) => ({ id: `e${i}`, matterId: "m-1", documentId: null, date: "2024-01-01", event, sourceReference: "", source: "" })) },
    },
  }));

describe("the matter health runner", () => {
  it("runs 300 ms after the store is ready with a matter, and a newer change cancels a pending run", () => {
    matterStore.setState({ status: "ready", matters: [matter], activeMatterId: "m-1" });
    vi.advanceTimersByTime(HEALTH_DELAY_MS - 1);
    expect(matterStore.getState().matterHealth).toBeNull();
    setChronology(["One"]);
    vi.advanceTimersByTime(HEALTH_DELAY_MS - 1);
    expect(matterStore.getState().matterHealth).toBeNull();
    vi.advanceTimersByTime(1);
    expect(matterStore.getState().matterHealth?.audit[0].message).toContain('"One..."');
  });

  it("waits while the workspace syncs, and replaces the result only when it differs", () => {
    matterStore.setState({ status: "ready", isWorkspaceSyncing: true, matters: [matter], activeMatterId: "m-1" });
    vi.advanceTimersByTime(HEALTH_DELAY_MS * 2);
    expect(matterStore.getState().matterHealth).toBeNull();
    matterStore.setState({ isWorkspaceSyncing: false });
    vi.advanceTimersByTime(HEALTH_DELAY_MS);
    const first = matterStore.getState().matterHealth;
    expect(first?.score).toBe(55);
    runner.refresh();
    expect(matterStore.getState().matterHealth).toBe(first);
    setChronology(["Two"]);
    runner.refresh();
    expect(matterStore.getState().matterHealth).not.toBe(first);
  });
});
