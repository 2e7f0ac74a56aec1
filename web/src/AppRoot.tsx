// The root view of the interface. For now it shows the product and confirms that the host answers.
import { useEffect, useState } from "react";
import { invoke, isDesktopHost } from "./host-api/core";
import "./styles/theme.css";

export function AppRoot() {
  const [hostState, setHostState] = useState<string>(isDesktopHost() ? "Connecting to the host" : "Browser preview");
  useEffect(() => {
    if (!isDesktopHost()) return;
    invoke<unknown[]>("get_ocr_capabilities")
      .then((entries) => setHostState(`Host ready: ${entries.length} document input kinds`))
      .catch((error) => setHostState(`Host unavailable: ${String(error)}`));
  }, []);
  return (
    <main className="app-root">
      <h1 className="app-root-title">Tessaron</h1>
      <p className="app-root-subtitle">Local-first legal intelligence workstation for solo lawyers</p>
      <p className="app-root-status" data-testid="host-status">
        {hostState}
      </p>
    </main>
  );
}
