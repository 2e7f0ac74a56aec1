// The test flavour's window carries the runtime module and the builders of valid protocol messages and bound run
// contracts, so the
// end-to-end tests run the very checks and digests of the page under its real CSP.
import * as runtime from "../lib/runtime";
import * as contracts from "./runtime-contracts";
import * as protocol from "./runtime-protocol";
import * as context from "./fixed-context";
import * as matter from "./matter-intelligence-messages";

export function exposeRuntime(): void {
  (window as unknown as { __TESSARON_RUNTIME__?: unknown }).__TESSARON_RUNTIME__ = { ...runtime, fixtures: { protocol, contracts, context, matter } };
}
