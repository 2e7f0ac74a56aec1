// The "Copilot" settings tab: the user's own model-provider keys (saved into and removed from the credential
// store by the host; the page learns only which providers have one) and the switch that lets the copilot
// answer with them when its cloud is unavailable.
import { useEffect, useState } from "react";
import {
  clearProviderKey,
  CROSS_PROVIDER_FALLBACK_LABEL,
  providerKeysSet,
  readCrossProviderFallback,
  storeProviderKey,
  writeCrossProviderFallback,
} from "../../../lib/copilot";
import type { KeyProviderName, ProviderKeyFlags } from "../../../lib/desktop-bridge";
import { describeNativeFailure } from "../../../lib/desktop-bridge";
import { Button } from "../../primitives/Button";

const PROVIDERS: Array<{ id: KeyProviderName; label: string }> = [
  { id: "gemini", label: "Google Gemini" },
  { id: "nvidia", label: "NVIDIA NIM" },
  { id: "pinecone", label: "Pinecone" },
];

export function CopilotSettings({ notify }: { notify(message: string, type: "success" | "error"): void }) {
  const [flags, setFlags] = useState<ProviderKeyFlags | null>(null);
  const [typed, setTyped] = useState<Record<KeyProviderName, string>>({ gemini: "", nvidia: "", pinecone: "" });
  const [busy, setBusy] = useState(false);
  const [allowed, setAllowed] = useState(() => readCrossProviderFallback());

  useEffect(() => {
    let alive = true;
    void providerKeysSet().then((answer) => alive && setFlags(answer));
    return () => {
      alive = false;
    };
  }, []);

  const run = async (provider: (typeof PROVIDERS)[number], work: () => Promise<ProviderKeyFlags>, done: string) => {
    setBusy(true);
    try {
      setFlags(await work());
      notify(done, "success");
    } catch (failure) {
      notify(`${provider.label}: ${describeNativeFailure(failure)}`, "error");
    } finally {
      // The typed key never stays in the page, whatever the outcome.
      setTyped((before) => ({ ...before, [provider.id]: "" }));
      setBusy(false);
    }
  };

  return (
    <>
      {PROVIDERS.map((provider) => {
        const set = flags?.[provider.id] ?? false;
        return (
          <div key={provider.id} className="st-card">
            <strong>{provider.label}</strong>
            <span data-testid={`key-state-${provider.id}`}>{set ? "Key set" : "No key"}</span>
            <label className="st-field">
              {provider.label} API key
              <input
                type="password"
                autoComplete="off"
                spellCheck={false}
                value={typed[provider.id]}
                onChange={(event) => setTyped((before) => ({ ...before, [provider.id]: event.target.value }))}
              />
            </label>
            <div className="st-row">
              <Button
                variant="primary"
                size="sm"
                disabled={busy || !typed[provider.id].trim()}
                onClick={() => void run(provider, () => storeProviderKey(provider.id, typed[provider.id].trim()), `${provider.label} key saved`)}
              >
                Save
              </Button>
              <Button size="sm" disabled={busy || !set} onClick={() => void run(provider, () => clearProviderKey(provider.id), `${provider.label} key removed`)}>
                Remove
              </Button>
            </div>
          </div>
        );
      })}
      <label className="st-switch">
        <input
          type="checkbox"
          role="switch"
          checked={allowed}
          onChange={(event) => {
            writeCrossProviderFallback(event.target.checked);
            setAllowed(readCrossProviderFallback());
          }}
        />
        {CROSS_PROVIDER_FALLBACK_LABEL}
      </label>
    </>
  );
}
