import { describe, expect, it } from "vitest";
import { classifyFile, formatFileSize, normalizePath } from "./files";

describe("file helpers", () => {
  it.each([
    ["", ""],
    [undefined, ""],
    ["C:\\Cases\\Alpha\\", "C:/Cases/Alpha"],
    ["C:\\Work\\\\", "C:/Work"],
    ["C:/Work/ ", "C:/Work/"],
    ["  /home/a/cases//", "/home/a/cases"],
  ])("normalizePath(%j) is %j", (path, expected) => {
    expect(normalizePath(path)).toBe(expected);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [2 * 1024 ** 2, "2.0 MB"],
    [3072 * 1024 ** 3, "3072.0 GB"],
  ])("formatFileSize(%d) is %j", (bytes, expected) => {
    expect(formatFileSize(bytes)).toBe(expected);
  });

  it.each([
    ["PDF", "document"],
    ["md", "document"],
    ["CSV", "spreadsheet"],
    ["bmp", "image"],
    ["exe", "unknown"],
    ["constructor", "unknown"],
  ])("classifyFile(%j) is %j", (extension, expected) => {
    expect(classifyFile(extension)).toBe(expected);
  });
});
