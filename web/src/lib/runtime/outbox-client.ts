// The web side of the host's run-outbox and context commands for one workspace. Every write is followed by a
// read of the run, and the run as read is the answer: the write's own answer is never used as the record.
import type {
  HostCommand,
  HostCommands,
  HostReply,
  CreateRunOutboxInput,
  RecoveredRun,
  RunOutboxRecord,
  TransitionRunOutboxInput,
  UpdateRunOutboxInput,
} from "../desktop-bridge/command-map";
import { toNativeError } from "../desktop-bridge/native-failure";
import type { AssembledContext, ContextAssemblyRequest, InputRevision } from "./messages";

/** Calls one host command; the bridge's own invoker by default (20 seconds a call). */
export type HostInvoker = <K extends HostCommand>(name: K, args: HostCommands[K]["args"]) => Promise<HostReply<K>>;

// The bridge is reached on first call, so that the client can be built where no host exists.
const bridgeInvoke: HostInvoker = (name, args) => import("../desktop-bridge/command-map").then((bridge) => bridge.invokeCommand(name, args));

export class RunOutboxClient {
  constructor(
    readonly workspacePath: string,
    private readonly invoke: HostInvoker = bridgeInvoke,
  ) {}

  async create(input: CreateRunOutboxInput): Promise<RunOutboxRecord> {
    await this.call("create_run_outbox", { workspacePath: this.workspacePath, input });
    return this.get(input.desktopRequestId, input.matterId);
  }

  async transition(input: TransitionRunOutboxInput): Promise<RunOutboxRecord> {
    await this.call("transition_run_outbox", { workspacePath: this.workspacePath, input });
    return this.get(input.desktopRequestId, input.matterId);
  }

  async update(input: UpdateRunOutboxInput): Promise<RunOutboxRecord> {
    await this.call("update_run_outbox", { workspacePath: this.workspacePath, input });
    return this.get(input.desktopRequestId, input.matterId);
  }

  get(desktopRequestId: string, matterId: string): Promise<RunOutboxRecord> {
    return this.call("get_run_outbox", { workspacePath: this.workspacePath, desktopRequestId, matterId });
  }

  async purgePrivate(desktopRequestId: string, matterId: string): Promise<void> {
    await this.call("purge_run_outbox_private", { workspacePath: this.workspacePath, desktopRequestId, matterId });
  }

  recoverControlled(matterId: string): Promise<RecoveredRun | null> {
    return this.call("recover_controlled_drafting_run", { workspacePath: this.workspacePath, matterId });
  }

  recoverTask(matterId: string, taskType: string): Promise<RecoveredRun | null> {
    return this.call("recover_runtime_task", { workspacePath: this.workspacePath, matterId, taskType });
  }

  assemble(request: ContextAssemblyRequest): Promise<AssembledContext> {
    return this.call("assemble_local_context", { workspacePath: this.workspacePath, request });
  }

  current(matterId: string, revisions: InputRevision[]): Promise<InputRevision[]> {
    return this.call("resolve_local_input_revisions", { workspacePath: this.workspacePath, matterId, revisions });
  }

  // A host failure becomes an error with the failure's message that keeps the failure value itself.
  private async call<K extends HostCommand>(name: K, args: HostCommands[K]["args"]): Promise<HostReply<K>> {
    try {
      return await this.invoke(name, args);
    } catch (failure) {
      throw toNativeError(failure);
    }
  }
}
