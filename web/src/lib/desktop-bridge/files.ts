// Pure helpers for paths and files shown in the interface.

export function normalizePath(path: string | null | undefined): string {
  if (!path) return "";
  return path.replace(/\\/g, "/").replace(/\/+$/, "").trim();
}

const SIZE_UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatFileSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  // The floor of the base-1024 logarithm, counted exactly rather than through floating-point logarithms.
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = bytes / 1024 ** unit;
  return `${value.toFixed(unit === 0 ? 0 : 1)} ${SIZE_UNITS[unit]}`;
}

export type FileKind = "document" | "spreadsheet" | "image" | "unknown";

const KIND_BY_EXTENSION: Record<string, FileKind> = {
  pdf: "document",
  docx: "document",
  doc: "document",
  rtf: "document",
  odt: "document",
  txt: "document",
  md: "document",
  xlsx: "spreadsheet",
  xls: "spreadsheet",
  csv: "spreadsheet",
  png: "image",
  jpg: "image",
  jpeg: "image",
  tiff: "image",
  bmp: "image",
};

export function classifyFile(extension: string): FileKind {
  return Object.hasOwn(KIND_BY_EXTENSION, extension.toLowerCase())
    ? KIND_BY_EXTENSION[extension.toLowerCase()]
    : "unknown";
}
