// The service composition around the workstation shell: the workspace's services and the matter data layer.
// The copilot, matter-intelligence and drafting services join it later.
import { useEffect, useMemo, type ReactNode } from "react";
import { createWorkstationServices } from "../../../lib/matter";
import { useAuth } from "../auth";
import { MatterProvider } from "../matter";
import { useWorkspace } from "../workspace";

export default function MatterIntelligenceComposition({ children }: { children?: ReactNode }) {
  const { workspacePath } = useWorkspace();
  const { user } = useAuth();
  const services = useMemo(
    () => (workspacePath ? createWorkstationServices(workspacePath, { accountId: user?.id ?? null }) : null),
    [workspacePath, user?.id],
  );
  useEffect(() => () => services?.dispose(), [services]);
  return <MatterProvider workstationServices={services}>{children}</MatterProvider>;
}
