// The runtime client of one workspace as the interface composes it: the cloud runtime at the base fixed when the
// interface was built, reached through the host's HTTP plug-in, and the host's run outbox of the workspace.
import { configuredCloudRuntimeBase } from "../desktop-bridge/cloud-addresses";
import { desktopFetch } from "../desktop-bridge/desktop-fetch";
import { CloudRuntimeClient, type CloudCredentials } from "./cloud-client";
import { RunOrchestrator, type RunOutbox } from "./orchestrator";
import { RunOutboxClient } from "./outbox-client";

export interface RuntimeServices {
  cloud: CloudRuntimeClient;
  outbox: RunOutboxClient;
  orchestrator: RunOrchestrator;
}

export function composeRuntime(options: {
  workspacePath: string;
  credentials: CloudCredentials;
  /** Where run contexts are assembled and input revisions read again; the host's context commands by default. */
  contextSource?: Pick<RunOutbox, "assemble">;
  revisionSource?: Pick<RunOutbox, "current">;
}): RuntimeServices {
  const outbox = new RunOutboxClient(options.workspacePath);
  const cloud = new CloudRuntimeClient({ baseUrl: configuredCloudRuntimeBase, fetch: (input, init) => desktopFetch(input, init) }, options.credentials);
  const orchestrator = new RunOrchestrator({ outbox, cloud, contextSource: options.contextSource, revisionSource: options.revisionSource });
  return { cloud, outbox, orchestrator };
}
