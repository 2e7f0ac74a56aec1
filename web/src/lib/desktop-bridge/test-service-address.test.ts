import { afterEach, describe, expect, it } from "vitest";
import { atTestServicePort } from "./test-service-address";

const holder = globalThis as { __TESSARON_TEST_SERVICES__?: unknown };

describe("the test build's run-time service ports", () => {
  afterEach(() => {
    delete holder.__TESSARON_TEST_SERVICES__;
  });

  it("puts the handed origin in place of the built one and keeps the path", () => {
    holder.__TESSARON_TEST_SERVICES__ = { cloud: "http://127.0.0.1:41000", inference: "http://127.0.0.1:41002" };
    const cases: [Parameters<typeof atTestServicePort>[0], string | undefined, string | undefined][] = [
      ["cloud", "http://127.0.0.1:47810", "http://127.0.0.1:41000"],
      ["cloud", "http://127.0.0.1:47810/hosted-auth", "http://127.0.0.1:41000/hosted-auth"],
      ["cloud", "http://127.0.0.1:47810/api/legal-query?x=1", "http://127.0.0.1:41000/api/legal-query?x=1"],
      ["inference", "http://127.0.0.1:47812", "http://127.0.0.1:41002"],
      ["generativeLanguage", "http://127.0.0.1:47811", "http://127.0.0.1:47811"],
      ["cloud", "/api/legal-query", "/api/legal-query"],
      ["cloud", undefined, undefined],
    ];
    for (const [name, built, expected] of cases) expect(atTestServicePort(name, built), `${name} ${built}`).toBe(expected);
  });

  it("keeps the built address when the window named no ports", () => {
    expect(atTestServicePort("cloud", "http://127.0.0.1:47810/x")).toBe("http://127.0.0.1:47810/x");
    holder.__TESSARON_TEST_SERVICES__ = { cloud: 41000 };
    expect(atTestServicePort("cloud", "http://127.0.0.1:47810/x")).toBe("http://127.0.0.1:47810/x");
  });
});
