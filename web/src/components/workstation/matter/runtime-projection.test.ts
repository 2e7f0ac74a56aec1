// The runtime projection: every copilot call bound to the active matter and principal, results of another
// matter refused after the call, the configuration deeply frozen.
import { describe, expect, it, vi } from "vitest";
import { buildRuntimeProjection, deepFreeze, sha256Reference } from "./runtime-projection";

function copilotService() {
  return {
    list: vi.fn(async (matterId: string) => [{ id: "c1", matterId }]),
    start: vi.fn(async () => ({ id: "c2", matterId: "other" })),
    submit: vi.fn(async (matterId: string) => ({ id: "c1", matterId })),
    retry: vi.fn(async () => null),
    subscribe: async function* (matterId: string) {
      yield { id: "c1", matterId };
      yield { id: "c1", matterId: "other" };
    },
  };
}

const build = (active: string, principalId = "u1", service = copilotService()) => ({
  service,
  projection: buildRuntimeProjection({
    copilotService: service as never,
    copilotDiagnostic: { disabledReason: null, principalId, citationVerification: "note" },
    principalId,
    activeMatterId: () => active,
  }),
});

describe("the copilot projection", () => {
  it("refuses another matter or principal before the service is called", async () => {
    const cases: Array<[string, string, string, string, string]> = [
      ["", "u1", "m1", "u1", "runtime_matter_unauthorized"],
      ["m1", "u1", "m2", "u1", "runtime_matter_unauthorized"],
      ["m1", "u1", "m1", "u2", "runtime_principal_unauthorized"],
    ];
    for (const [active, principal, matter, caller, code] of cases) {
      const { service, projection } = build(active, principal);
      await expect(projection.copilot!.list!(matter, caller)).rejects.toThrow(code);
      expect(service.list).not.toHaveBeenCalled();
    }
    // Nobody signed in: the principal is not checked.
    await expect(build("m1", "").projection.copilot!.list!("m1", "anyone")).resolves.toEqual([{ id: "c1", matterId: "m1" }]);
  });

  it("refuses a result of another matter after the call, and each value of the stream", async () => {
    const { service, projection } = build("m1");
    await expect(projection.copilot!.start!("m1", "u1")).rejects.toThrow("runtime_projection_matter_mismatch");
    expect(service.start).toHaveBeenCalledOnce();
    const seen: unknown[] = [];
    await expect(
      (async () => {
        for await (const value of projection.copilot!.subscribe!("m1", "u1")) seen.push(value);
      })(),
    ).rejects.toThrow("runtime_projection_matter_mismatch");
    expect(seen).toEqual([{ id: "c1", matterId: "m1" }]);
  });

  it("reads the active matter at each call and offers no operation the service lacks, nor retry", async () => {
    let active = "m1";
    const service = copilotService();
    const projection = buildRuntimeProjection({ copilotService: service as never, copilotDiagnostic: null, principalId: "", activeMatterId: () => active });
    await projection.copilot!.submit!("m1", "");
    active = "m2";
    await expect(projection.copilot!.submit!("m1", "")).rejects.toThrow("runtime_matter_unauthorized");
    expect(Object.keys(projection.copilot!).sort()).toEqual(["list", "start", "submit", "subscribe"]);
    expect("retry" in projection.copilot!).toBe(false);
  });

  it("is frozen deeply, with the services' availability and reasons", () => {
    const { projection } = build("m1");
    expect(Object.isFrozen(projection) && Object.isFrozen(projection.copilot) && Object.isFrozen(projection.diagnostics.copilot.diagnostic)).toBe(true);
    expect(projection.diagnostics).toEqual({
      matterIntelligence: { enabled: false, disabledReason: "not_configured" },
      controlledDrafting: { enabled: false, disabledReason: "not_configured" },
      copilot: { enabled: true, disabledReason: null, principalId: "u1", diagnostic: { disabledReason: null, principalId: "u1", citationVerification: "note" } },
    });
    expect(projection.matterIntelligence).toBeNull();
    expect(projection.controlledDrafting).toBeNull();
    const config = { limits: [{ n: 1 }], policy: { a: { b: 1 } } };
    const frozen = deepFreeze(config);
    expect(frozen).toEqual(config);
    expect(Object.isFrozen(frozen.limits[0]) && Object.isFrozen(frozen.policy.a)).toBe(true);
    expect(Object.isFrozen(config.limits)).toBe(false);
  });

  it("forwards controlled drafting with its matter check, and retries by reconciling when there is no retry", async () => {
    const reconcile = vi.fn(async () => "reconciled");
    const projection = buildRuntimeProjection({
      copilotService: null,
      copilotDiagnostic: null,
      principalId: "",
      activeMatterId: () => "m1",
      controlledDraftingServices: { preparation: { prepare: vi.fn() }, drafting: { reconcile }, config: { providerClass: "p", orgPolicyDigest: "d" } },
    });
    const drafting = projection.controlledDrafting as Record<string, (...args: unknown[]) => Promise<unknown>>;
    await expect(drafting.retry({ matterId: "m1" })).resolves.toBe("reconciled");
    expect(() => drafting.retry({ scope: { matterId: "m2" } })).toThrow("runtime_matter_unauthorized");
    expect(projection.copilot).toBeNull();
    expect(projection.diagnostics.controlledDrafting).toEqual({ enabled: true, disabledReason: null });
  });
});

it("sha256Reference is the digest of the text's UTF-8 bytes", () => {
  expect(sha256Reference("abc")).toBe("sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
});
