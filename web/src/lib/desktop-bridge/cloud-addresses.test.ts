import { describe, expect, it } from "vitest";
import { DEFAULT_CLOUD_BASE, getWebUrl, resolveApiUrl, type ApiUrlInput } from "./cloud-addresses";

describe("resolveApiUrl", () => {
  it.each<[string, ApiUrlInput, string]>([
    ["no base, desktop runtime", { path: "health", isDesktopRuntime: true }, `${DEFAULT_CLOUD_BASE}/health`],
    ["base with a trailing slash", { path: "health", envApiUrl: "https://api.example.org/" }, "https://api.example.org/health"],
    ["development server port", { path: "health", port: "5173", envApiUrl: "https://api.example.org" }, "/health"],
    ["development server origin", { path: "/v1/x", origin: "http://127.0.0.1:5173" }, "/v1/x"],
    ["development server inside the desktop runtime", { path: "x", port: "5173", isDesktopRuntime: true }, `${DEFAULT_CLOUD_BASE}/x`],
    ["loopback base ignored in the desktop runtime", { path: "/x", envApiUrl: "http://127.0.0.1:8080", isDesktopRuntime: true }, `${DEFAULT_CLOUD_BASE}/x`],
    ["loopback base in any letter case", { path: "/x", envApiUrl: "http://LocalHost:8080", isDesktopRuntime: true }, `${DEFAULT_CLOUD_BASE}/x`],
    ["loopback base with useLocalApi", { path: "/x", envApiUrl: "http://127.0.0.1:8080", isDesktopRuntime: true, useLocalApi: true }, "http://127.0.0.1:8080/x"],
    ["loopback base in a browser", { path: "/x", envApiUrl: "http://localhost:8080" }, "http://localhost:8080/x"],
    ["desktop origin without a base", { path: "x", origin: "app://localhost" }, `${DEFAULT_CLOUD_BASE}/x`],
    ["plain browser without a base", { path: "health" }, "health"],
  ])("%s", (_name, input, expected) => {
    expect(resolveApiUrl(input)).toBe(expected);
  });
});

describe("getWebUrl", () => {
  it.each([
    ["", "https://web.example.org"],
    ["terms", "https://web.example.org/terms"],
    ["/terms", "https://web.example.org/terms"],
  ])("getWebUrl(%j)", (path, expected) => {
    expect(getWebUrl(path, "https://web.example.org/")).toBe(expected);
  });
});
