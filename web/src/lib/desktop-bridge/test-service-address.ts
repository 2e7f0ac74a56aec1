// A test build's stand-in services listen on loopback ports that the tests choose when they start the window; the
// host hands their origins to the page before any script runs (window.__TESSARON_TEST_SERVICES__). Every other
// build, and a test build started without them, keeps the addresses it was built with.
export type TestServiceName = "cloud" | "generativeLanguage" | "inference" | "statuteIndex";

type Origins = Partial<Record<TestServiceName, unknown>>;

/** The built address with the named service's run-time origin in place of its own; the path stays. */
export function atTestServicePort(name: TestServiceName, address: string | undefined): string | undefined {
  if (!import.meta.env.TEST_SERVICES_AT_START || !address) return address;
  const origin = (globalThis as { __TESSARON_TEST_SERVICES__?: Origins }).__TESSARON_TEST_SERVICES__?.[name];
  if (typeof origin !== "string") return address;
  let built: string;
  try {
    built = new URL(address).origin;
  } catch {
    return address;
  }
  return address.startsWith(built) ? origin + address.slice(built.length) : address;
}
