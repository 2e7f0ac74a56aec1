// The service composition around the workstation shell: the workspace's services, the copilot (always a chat
// service over this workspace's excerpts) and the remote-work services with the reasons for any that are
// missing, handed to the matter provider, whose runtime projection turns them into what the views see.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { copilotAgentEndpoint, createCopilotAnswerPorts, CopilotChatService } from "../../../lib/copilot";
import type { ControlledDraftingServices } from "../../../lib/controlled-drafting/services";
import { isDesktop } from "../../../lib/desktop-bridge";
import { createWorkstationServices } from "../../../lib/matter";
import { useAuth } from "../auth";
import { EgressPolicyContext, useEgressPolicySource } from "../intelligence/egress-policy";
import { MatterProvider, type CopilotDiagnostic, type MatterIntelligenceServicesLike } from "../matter";
import { useWorkspace } from "../workspace";
import { resolveMatterIntelligenceConfiguration } from "./composition-config";
import { WorkspaceExcerptContextProvider } from "./excerpt-provider";
import { composeMatterIntelligence, RUNTIME_SETTINGS, workstationIdentity, type RemoteServices } from "./matter-intelligence-branch";

export const CITATION_VERIFICATION_NOTE = "Available after an accepted Research result is acknowledged.";
export const COPILOT_ENDPOINT: string = copilotAgentEndpoint;

const NOT_CONFIGURED: RemoteServices<never> = Object.freeze({ services: null, disabledReason: "not_configured" });
const NO_DESKTOP: RemoteServices<never> = Object.freeze({ services: null, disabledReason: "desktop_runtime_unavailable" });

export default function MatterIntelligenceComposition({ children }: { children?: ReactNode }) {
  const { workspacePath, isDesktopMode } = useWorkspace();
  const { user, session } = useAuth();
  const userId = user?.id ?? "";
  // Whether there is a token at all: a refreshed token reaches the services through their credential function,
  // so it does not rebuild them (and reset a run on screen).
  const hasToken = !!session?.access_token;
  // The access token of the sign-in state as it is now: a refreshed session replaces it, signing out empties it.
  const token = useRef("");
  token.current = session?.access_token ?? "";

  const services = useMemo(
    () => (workspacePath ? createWorkstationServices(workspacePath, { accountId: userId || null }) : null),
    [workspacePath, userId],
  );
  useEffect(() => () => services?.dispose(), [services]);

  const excerpts = useMemo(
    () => (services && workspacePath ? new WorkspaceExcerptContextProvider({ matters: services.matters, documents: services.documents }, workspacePath) : null),
    [services, workspacePath],
  );
  // An import can bring files the copilot should read: the next turn asks the host again.
  useEffect(() => (services && excerpts ? services.documents.onJob(() => excerpts.invalidate()) : undefined), [services, excerpts]);

  const copilotService = useMemo(() => {
    // Offline or signed out the credential is empty, and nothing goes to the cloud.
    const credential = async () => token.current;
    const ports = createCopilotAnswerPorts(credential);
    return new CopilotChatService({ endpoint: COPILOT_ENDPOINT, credential, contextProvider: excerpts, ...ports });
    // a new user, workspace or set of services makes a new service (and a new, empty excerpt cache)
  }, [userId, excerpts]);

  const copilotDiagnostic = useMemo<CopilotDiagnostic>(
    () => ({ disabledReason: null, principalId: userId, citationVerification: CITATION_VERIFICATION_NOTE }),
    [userId],
  );
  const matterConfiguration = useMemo(
    () =>
      resolveMatterIntelligenceConfiguration({
        isDesktopMode,
        workspacePath,
        cloudUrl: RUNTIME_SETTINGS.cloudUrl,
        rawKeys: RUNTIME_SETTINGS.matterIntelligenceReceiptKeys,
        accessToken: hasToken ? "present" : "",
      }),
    [isDesktopMode, workspacePath, hasToken],
  );
  // The matter-intelligence services load their protocol checks only once the configuration allows them, so
  // that a window that cannot run them never loads them. They are built from the identity's texts, so that a new
  // user object with the same identity keeps them.
  const identity = workstationIdentity(user);
  // The workspace's signed document egress policy, as kept by the host: a new import builds new services.
  const policy = useEgressPolicySource(isDesktopMode ? workspacePath : null);
  const policyBundle = policy.text;
  const [matter, setMatter] = useState<RemoteServices<MatterIntelligenceServicesLike>>(NOT_CONFIGURED);
  useEffect(() => {
    if (!matterConfiguration.enabled) {
      setMatter({ services: null, disabledReason: matterConfiguration.disabledReason });
      return;
    }
    let live = true;
    void import("../../../lib/runtime/matter-intelligence").then(({ buildMatterIntelligenceConfig, createMatterIntelligenceServices }) => {
      if (!live) return;
      const workstationConfig = buildMatterIntelligenceConfig(identity);
      const composed = composeMatterIntelligence({
        configuration: matterConfiguration,
        workspacePath: workspacePath ?? "",
        cloudUrl: RUNTIME_SETTINGS.cloudUrl,
        accessToken: () => token.current,
        workstationConfig,
        create: (options) => createMatterIntelligenceServices({ ...options, workstationConfig, policyBundle }),
      });
      // The facade reads the run services through plain records of their messages.
      setMatter(composed as RemoteServices<unknown> as RemoteServices<MatterIntelligenceServicesLike>);
    });
    return () => {
      live = false;
    };
    // a new configuration, workspace, identity or policy makes new services
  }, [matterConfiguration, workspacePath, identity.principalId, identity.tenantId, identity.organizationId, policyBundle]);
  // By its text, so that a session object made again with the same metadata builds nothing new.
  const appMetadata = JSON.stringify(user?.app_metadata ?? null);
  // The controlled drafting services load their protocol checks on first need, so that a window without the
  // desktop host never loads them.
  const [drafting, setDrafting] = useState<RemoteServices<ControlledDraftingServices>>(NO_DESKTOP);
  useEffect(() => {
    if (!isDesktop()) return setDrafting(NO_DESKTOP);
    let live = true;
    void import("../../../lib/controlled-drafting/composition").then(({ composeForWindow }) => {
      if (!live) return;
      setDrafting(
        composeForWindow({
          workspacePath,
          records: services?.records ?? null,
          hasCredential: hasToken,
          credential: { credential: async () => token.current },
          appMetadata: JSON.parse(appMetadata),
          policyBundle,
        }),
      );
    });
    return () => {
      live = false;
    };
    // a new workspace, set of services, user, sign-in state or policy makes new services
  }, [workspacePath, services, userId, hasToken, appMetadata, policyBundle]);

  return (
    <MatterProvider
      workstationServices={services}
      copilotService={copilotService as never}
      copilotDiagnostic={copilotDiagnostic}
      matterIntelligenceServices={matter.services}
      matterIntelligenceDisabledReason={matter.disabledReason}
      controlledDraftingServices={drafting.services as never}
      controlledDraftingDisabledReason={drafting.disabledReason}
    >
      <EgressPolicyContext.Provider value={policy}>{children}</EgressPolicyContext.Provider>
    </MatterProvider>
  );
}
