import { afterEach, describe, expect, it } from "vitest";
import { normalizeLayout, storageScopeHash, WorkstationLayoutStore } from "./layout";

afterEach(() => localStorage.clear());

describe("storageScopeHash", () => {
  it("hashes browser, NUL and offline to 973byo", () => {
    expect(storageScopeHash(null, null)).toBe("973byo");
    expect(storageScopeHash("/cases", "user-1")).not.toBe("973byo");
  });
});

describe("normalizeLayout", () => {
  it.each([
    [{ leftWidth: 500 }, 1400, { leftWidth: 360 }],
    [{ leftWidth: 0 }, 1400, { leftWidth: 260 }],
    [{ rightWidth: 600 }, 1300, { rightWidth: 380 }],
    [{ rightWidth: 450 }, 1150, { rightWidth: 280 }],
    [{ rightWidth: "wide", leftCollapsed: 1 }, 1400, { rightWidth: 340, leftCollapsed: true }],
  ])("normalises %j at %i px", (layout, width, expected) => {
    expect(normalizeLayout(layout, width)).toMatchObject(expected);
  });
});

describe("WorkstationLayoutStore", () => {
  const v1 = "tessaron.ui.workstation.v1.973byo";
  const v2 = "tessaron.ui.workstation.v2.973byo";

  it("accepts a version 1 record and writes it back under the version 2 key", () => {
    localStorage.setItem(v1, JSON.stringify({ version: 1, layout: { leftWidth: 300, rightWidth: 320, leftCollapsed: true } }));
    const store = new WorkstationLayoutStore(null, null);
    expect(store.read()).toEqual({ leftWidth: 300, rightWidth: 320, leftCollapsed: true, rightCollapsed: false });
    expect(JSON.parse(localStorage.getItem(v2)!)).toEqual({
      version: 2,
      layout: { leftWidth: 300, rightWidth: 320, leftCollapsed: true, rightCollapsed: false },
    });
    store.dispose();
  });

  it.each([
    ["version 3", { version: 3, layout: { leftWidth: 300, rightWidth: 320 } }],
    ["a width that is no number", { version: 2, layout: { leftWidth: "wide", rightWidth: 320 } }],
    ["a missing width", { version: 2, layout: { leftWidth: 300 } }],
  ])("ignores a record with %s", (_, record) => {
    localStorage.setItem(v2, JSON.stringify(record));
    const store = new WorkstationLayoutStore(null, null);
    expect(store.read()).toBeNull();
    store.dispose();
  });

  it("tells listeners of another window's change and nothing once disposed", () => {
    const store = new WorkstationLayoutStore(null, null);
    const seen: unknown[] = [];
    store.subscribe((layout) => seen.push(layout));
    localStorage.setItem(v2, JSON.stringify({ version: 2, layout: { leftWidth: 250, rightWidth: 300 } }));
    window.dispatchEvent(new StorageEvent("storage", { key: v2, storageArea: localStorage }));
    window.dispatchEvent(new StorageEvent("storage", { key: "other", storageArea: localStorage }));
    store.dispose();
    window.dispatchEvent(new StorageEvent("storage", { key: v2, storageArea: localStorage }));
    expect(seen).toEqual([{ leftWidth: 250, rightWidth: 300, leftCollapsed: false, rightCollapsed: false }]);
    store.write({ leftWidth: 1, rightWidth: 1, leftCollapsed: false, rightCollapsed: false });
    expect(JSON.parse(localStorage.getItem(v2)!).layout.leftWidth).toBe(250);
  });
});
