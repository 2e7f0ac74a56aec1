// The pane layout of the workstation shell: its bounds, the per-workspace-and-user storage key and the store
// that reads, migrates, writes and watches the stored record.

export interface PaneLayout {
  leftWidth: number;
  rightWidth: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
}

export const DEFAULT_LAYOUT: PaneLayout = { leftWidth: 260, rightWidth: 340, leftCollapsed: false, rightCollapsed: false };
export const LEFT_MIN = 220;
export const LEFT_MAX = 360;
export const RIGHT_MIN = 280;
export const RIGHT_MAX = 480;
export const V2_KEY = "tessaron.ui.workstation.v2";
export const V1_KEY = "tessaron.ui.workstation.v1";

/** Base-36 FNV-1a (32 bits) over the UTF-16 code units of "<workspace id>\0<principal id>". */
export function storageScopeHash(workspaceId: string | null | undefined, principalId: string | null | undefined): string {
  const text = `${workspaceId || "browser"}\u0000${principalId || "offline"}`;
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function rightMax(windowWidth: number): number {
  return Math.max(RIGHT_MIN, Math.min(RIGHT_MAX, windowWidth - 920));
}

export function clampLeft(width: number): number {
  return clamp(width, LEFT_MIN, LEFT_MAX);
}

export function clampRight(width: number, windowWidth: number): number {
  return clamp(width, RIGHT_MIN, rightMax(windowWidth));
}

function widthOr(value: unknown, fallback: number): number {
  const n = typeof value === "number" ? value : Number.NaN;
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

export function normalizeLayout(layout: Partial<Record<keyof PaneLayout, unknown>>, windowWidth: number): PaneLayout {
  return {
    leftWidth: clampLeft(widthOr(layout.leftWidth, DEFAULT_LAYOUT.leftWidth)),
    rightWidth: clampRight(widthOr(layout.rightWidth, DEFAULT_LAYOUT.rightWidth), windowWidth),
    leftCollapsed: Boolean(layout.leftCollapsed),
    rightCollapsed: Boolean(layout.rightCollapsed),
  };
}

/** A stored record of version 1 or 2 whose widths both convert to finite numbers; anything else is none. */
function accept(text: string | null): PaneLayout | null {
  if (text === null) return null;
  try {
    const record = JSON.parse(text) as { version?: unknown; layout?: Record<string, unknown> };
    if (!record || (record.version !== 1 && record.version !== 2) || typeof record.layout !== "object" || !record.layout) return null;
    const { leftWidth, rightWidth, leftCollapsed, rightCollapsed } = record.layout;
    const left = Number(leftWidth ?? Number.NaN);
    const right = Number(rightWidth ?? Number.NaN);
    if (typeof leftWidth === "boolean" || typeof rightWidth === "boolean") return null;
    if (!Number.isFinite(left) || !Number.isFinite(right)) return null;
    return { leftWidth: left, rightWidth: right, leftCollapsed: Boolean(leftCollapsed), rightCollapsed: Boolean(rightCollapsed) };
  } catch {
    return null;
  }
}

const recordText = (layout: PaneLayout) =>
  JSON.stringify({
    version: 2,
    layout: {
      leftWidth: layout.leftWidth,
      rightWidth: layout.rightWidth,
      leftCollapsed: layout.leftCollapsed,
      rightCollapsed: layout.rightCollapsed,
    },
  });

function localStore(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export class WorkstationLayoutStore {
  readonly v2Key: string;
  readonly v1Key: string;
  private disposed = false;
  private listeners = new Set<(layout: PaneLayout | null) => void>();
  private readonly onStorage = (event: StorageEvent) => {
    if (this.disposed || (event.key !== this.v2Key && event.key !== this.v1Key)) return;
    if (event.storageArea && event.storageArea !== this.storage) return;
    const layout = this.read();
    for (const listener of this.listeners) listener(layout);
  };

  constructor(
    workspaceId: string | null | undefined,
    principalId: string | null | undefined,
    private readonly storage: Storage | null = localStore(),
  ) {
    const hash = storageScopeHash(workspaceId, principalId);
    this.v2Key = `${V2_KEY}.${hash}`;
    this.v1Key = `${V1_KEY}.${hash}`;
    window.addEventListener("storage", this.onStorage);
  }

  read(): PaneLayout | null {
    if (this.disposed || !this.storage) return null;
    try {
      const v2 = this.storage.getItem(this.v2Key);
      if (v2 !== null) return accept(v2);
      const v1 = accept(this.storage.getItem(this.v1Key));
      if (v1) this.storage.setItem(this.v2Key, recordText(v1));
      return v1;
    } catch {
      return null;
    }
  }

  write(layout: PaneLayout) {
    if (this.disposed || !this.storage) return;
    try {
      this.storage.setItem(this.v2Key, recordText(layout));
    } catch {
      // The layout stays as shown; the next write tries again.
    }
  }

  subscribe(listener: (layout: PaneLayout | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose() {
    this.disposed = true;
    this.listeners.clear();
    window.removeEventListener("storage", this.onStorage);
  }
}
