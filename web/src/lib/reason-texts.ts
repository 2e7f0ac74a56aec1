// The words a person reads for a reason code. Services of the interface fail with snake_case codes
// ("copilot_run_already_active") and the host with texts after a fixed prefix ("RECOVERY_REQUIRED: ..."); no view
// shows either as it stands. Each code that can reach a screen has its text here: what happened, and what to do
// next. A code without its own entry gets the text of its family (its leading words), so a new code never shows
// raw. Views that have fixed wording of their own for a few codes keep it and take the rest from here.

export interface ReasonText {
  /** What happened, in the person's words. */
  said: string;
  /** What the person can do about it; empty when nothing is theirs to do. */
  next: string;
}

const t = (said: string, next = ""): ReasonText => ({ said, next });

const SIGN_IN = "Sign in from the profile menu, then try again.";
const BUILD_WITHOUT = "This build of the workstation was made without it; your local records and drafts work as before.";
const DRAFT_UNCHANGED = "Your working copy is unchanged.";
const RUN_AGAIN = "Nothing was saved. Refresh the run, or start it again.";

export const REASON_TEXTS: Readonly<Record<string, ReasonText>> = Object.freeze({
  // Which remote services this window has, and why one is missing.
  not_configured: t("This service is not set up in this build of the workstation.", BUILD_WITHOUT),
  desktop_runtime_unavailable: t("Open this view in the desktop application."),
  workspace_unavailable: t("Open a secured workspace first.", "Use File > Open Case Folder... to choose one."),
  cloud_runtime_unconfigured: t("The Cloud Runtime endpoint is not configured.", BUILD_WITHOUT),
  authenticated_credential_unavailable: t("Sign in to acquire a Runtime credential.", "Use Sign In in the profile menu; work offline stays local."),
  receipt_trust_unconfigured: t("Trusted Runtime receipt keys are not configured.", BUILD_WITHOUT),
  invalid_receipt_trust_configuration: t("Runtime receipt trust configuration is invalid.", BUILD_WITHOUT),
  invalid_production_configuration: t("The secure Runtime services could not be set up in this window.", "Restart the workstation; if it stays so, sign out and in again."),
  runtime_unavailable: t("Controlled drafting runs in the Cloud Runtime, which this window cannot reach.", SIGN_IN),
  drafting_policy_unconfigured: t("No controlled-drafting policy is configured for this workstation.", BUILD_WITHOUT),
  matter_receipt_trust_unconfigured: t("Trusted Runtime receipt keys are not configured.", BUILD_WITHOUT),
  runtime_principal_unauthorized: t("The signed-in user may not use the Runtime for this matter.", "Sign in as the matter's owner, or work on it locally."),
  runtime_matter_unauthorized: t("The Runtime is not authorised for this matter.", "Open the matter again from the explorer, then try again."),
  runtime_projection_matter_mismatch: t("The active matter changed while the Runtime answered.", "Open the matter again, then try again."),
  cloud_url_must_be_https: t("The Cloud Runtime address is not a secure (https) address.", BUILD_WITHOUT),

  // The cloud's answers to a call.
  offline: t("The Cloud Runtime cannot be reached.", "Check the internet connection, then try again."),
  timeout: t("The Cloud Runtime did not answer in time.", "Try again in a moment."),
  unauthenticated: t("The Runtime did not accept the sign-in.", SIGN_IN),
  forbidden: t("The Runtime refused this request for the signed-in user.", "Sign in as a user allowed to use it."),
  not_found: t("The Runtime no longer knows this run.", "Start it again."),
  conflict: t("The run changed on the Runtime meanwhile.", "Refresh it, then try again."),
  expired: t("The run's authorisation has expired.", "Start it again with a new authorisation."),
  invalid_response: t("The Runtime's answer could not be read.", "Try again in a moment."),
  body_too_large: t("The Runtime's answer was larger than the workstation accepts.", "Narrow the request and try again."),
  server: t("The Runtime failed while answering.", "Try again in a moment."),

  // Copilot.
  copilot_unauthorized: t("You are not authorized to use Copilot for this matter."),
  copilot_conversation_not_found: t("This conversation is no longer available."),
  copilot_active_conversation_delete_forbidden: t("Cancel or finish the active Runtime run before deleting this conversation."),
  copilot_message_too_large: t("The message is too long to send.", "Shorten it, or send it in parts."),
  copilot_empty_message: t("There is nothing to send.", "Type a question first."),
  copilot_run_already_active: t("Copilot is still answering the last message.", "Wait for the answer, or stop it first."),
  copilot_cloud_timeout: t("The cloud Copilot did not answer in time.", "Try again in a moment."),
  no_access_token: t("You are not signed in.", SIGN_IN),
  ombra_ai_failed: t("The cloud Copilot could not answer.", "Try again in a moment."),
  progress_stream_unavailable: t("The live progress of the answer is not available.", "The answer still arrives; wait a moment."),
  missing_nvidia_api_key: t("No NVIDIA key is stored.", "Type set nvidia key followed by the key in the chat."),
  missing_pinecone_api_key: t("No Pinecone key is stored.", "Type set pinecone key followed by the key in the chat."),

  // Matter Intelligence.
  matter_intelligence_selection_required: t("Select at least one document page or passage first."),
  matter_intelligence_selection_too_large: t("The selection is larger than one run accepts.", "Select fewer pages or passages."),
  matter_intelligence_minimum_input_unmet: t("The selection does not hold enough text to analyse.", "Add pages that have extracted text."),
  matter_intelligence_search_unavailable: t("Searching the matter's documents is not available now.", "Select pages by number instead."),
  matter_intelligence_result_stale: t("The matter's documents changed after this run was prepared, so its result no longer fits.", "Start a new run on the current documents."),
  matter_intelligence_document_policy_missing: t("A selected document has no sharing decision for the Runtime.", "Review the document's sharing, then try again."),
  matter_intelligence_bundle_not_saved: t("The verified result could not be saved in the workspace.", "Try saving it again."),

  // Controlled drafting.
  controlled_drafting_document_policy_missing: t(
    "A selected document has no signed egress policy, so nothing of the request was sent.",
    "Import a signed document egress policy that covers it, then try again.",
  ),
  controlled_drafting_configuration_unavailable: t("Controlled drafting needs a saved version of the draft.", "Save the draft first, then try again."),
  controlled_drafting_base_version_stale: t("The proposal's base version is no longer the draft's.", "Load the proposal base version, then accept the edit."),
  controlled_drafting_base_version_unavailable: t("The proposal's base version is no longer among the saved versions.", "Start a new request on the current version."),
  controlled_drafting_working_copy_modified: t("The working copy changed after the proposal was made.", "Load the exact proposal base version before accepting edits."),
  controlled_drafting_edit_not_confirmed: t("The edit was not confirmed, so nothing changed.", DRAFT_UNCHANGED),
  controlled_drafting_verified_download_required: t("The proposal must be downloaded and verified first.", "Press Download and verify."),
  controlled_drafting_matter_switched: t("The active matter changed during the request.", "Open the matter again and start the request anew."),
  controlled_drafting_cross_matter: t("The proposal belongs to another matter.", "Open that matter to review it."),
  controlled_drafting_matter_not_authorized: t("The Runtime is not authorised for this matter.", "Open the matter again from the explorer, then try again."),
  controlled_drafting_result_stale: t("The draft changed after this proposal was made, so it no longer fits.", "Start a new request on the current version."),
  controlled_drafting_proposal_not_saved: t("The proposal could not be saved as a new version.", "Try accepting it again."),
  controlled_drafting_recovery_unavailable: t("The interrupted request cannot be picked up again.", "Start a new request."),
  controlled_drafting_redline_bounds: t("The proposed change does not fit the current text.", "Load the proposal base version, then try again."),
  drafting_regex_invalid: t("The policy's pattern could not be read.", DRAFT_UNCHANGED),
  drafting_regex_unsafe: t("The policy's pattern was refused as unsafe.", DRAFT_UNCHANGED),

  // Runs of the Runtime.
  run_not_admitted: t("The run has not been admitted by the Runtime yet.", "Wait, then refresh it."),
  run_not_pausable: t("The run cannot be paused in its present state."),
  run_not_resumable: t("The run cannot be resumed in its present state."),
  run_pause_unsupported: t("The Runtime does not offer pausing for this run."),
  run_resume_unsupported: t("The Runtime does not offer resuming for this run."),
  run_retry_not_due: t("The run cannot be retried yet.", "Wait a moment, then retry."),
  run_retry_not_permitted: t("The run cannot be retried.", "Start it again with a new authorisation."),
  result_not_ready: t("The result is not ready yet.", "Refresh the run later."),
  result_stale: t("The inputs changed after this run was prepared, so its result no longer fits.", "Start a new run on the current inputs."),
  egress_not_authorised: t("Sending these inputs to the Runtime was not authorised.", "Review the selection, then try again."),
  runtime_admission_unbound: t(
    "The Runtime took this run in, but the workstation lost its answer and the sharing decision it was sent under, so the run cannot go on.",
    "Cancel it (the Runtime's copy ends too), then start a new run.",
  ),
  runtime_task_recovery_unavailable: t("The interrupted run cannot be picked up again.", "Start it again."),
  staging_recovery_unavailable: t("The interrupted upload cannot be picked up again.", "Start the run again."),
  outbox_private_purge_requires_terminal: t("The run's private copy can be removed only once the run has ended.", "Cancel the run first."),
  outbox_private_purge_unavailable: t("The run's private copy cannot be removed now.", "Try again later."),

  // Why a document waits in the review queue after its text extraction.
  scanned_or_image_pdf: t("The PDF holds no text to read; it looks like a scan.", "Read it yourself, or import a copy with a text layer."),
  pdf_extraction_failed: t("The PDF's text could not be read.", "Open it yourself to check it; import a repaired copy if it should have text."),
  pdf_password_required: t(
    "The PDF is protected by a password, so its text cannot be read without it.",
    "Open it with its password, save a copy without the protection, and import that copy.",
  ),
  image_document: t("The document is a picture, so it has no text to read.", "Read it yourself, or import a copy with a text layer."),
  format_not_supported: t("The workstation cannot read the text of this kind of file.", "Save it as PDF, DOCX or plain text and import that copy."),
  extraction_failed: t("The document's text could not be read.", "Open it yourself to check it, or import it again."),

  // The host's refusals of a run's write, by their code.
  REVISION_CONFLICT: t("The run was changed by another step meanwhile.", "Refresh it, then try again."),
  IDEMPOTENCY_CONFLICT: t("The run already recorded this step differently.", "Refresh it, then try again."),
  NOT_FOUND: t("The workspace holds no such run.", "Start it again."),
  PERSISTENCE_ERROR: t("The workspace could not record the step.", "Try again; if it keeps failing, restart the workstation."),
});

// Codes of a family share a text: the first matching prefix decides.
const FAMILIES: ReadonlyArray<[string, ReasonText]> = [
  ["controlled_drafting_", t("Controlled drafting stopped at a check it could not pass.", `${DRAFT_UNCHANGED} Close the dialog and start the request again.`)],
  ["controlled_approval_", t("The approval could not be verified.", "Refresh the approvals, then decide again.")],
  ["controlled_draft_", t("The approval could not be verified.", "Refresh the approvals, then decide again.")],
  ["drafting_", t("Controlled drafting stopped at a check it could not pass.", `${DRAFT_UNCHANGED} Start the request again.`)],
  ["matter_intelligence_", t("Matter Intelligence stopped at a check it could not pass.", "The matter's records are unchanged. Refresh the run, or start a new one.")],
  ["matter_", t("Matter Intelligence stopped at a check it could not pass.", "The matter's records are unchanged. Refresh the run, or start a new one.")],
  ["copilot_", t("Copilot could not complete the request.", "Try again in a moment.")],
  ["ombra_ai_", t("The cloud Copilot answered with an error.", "Try again in a moment.")],
];
const RUN_CHECK = t("The Runtime's answer did not pass the workstation's checks.", RUN_AGAIN);
const GENERAL = t("The step could not be completed.", "Try again; if it keeps failing, restart the workstation.");

const CODE = /^[a-z][a-z0-9]*(?:_[a-z0-9]+)+$/;
// A host's code ("REVISION_CONFLICT"), and a check's code with the place it failed ("drafting_binding:result").
const HOST_CODE = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+$/;
const PLACED_CODE = /^([a-z][a-z0-9]*(?:_[a-z0-9]+)+):[^\s]+$/;

/** Whether the text is a reason code (snake_case words) rather than words for a person. */
export const isReasonCode = (text: string): boolean => CODE.test(text);

/**
 * The text of a code: its own, else its family's, else that of `otherwise` (the code that stands for the caller's
 * kind of failure), else a general one.
 */
export function reasonParts(code: string | null | undefined, otherwise?: string): ReasonText {
  if (code && Object.hasOwn(REASON_TEXTS, code)) return REASON_TEXTS[code];
  const family = code ? FAMILIES.find(([prefix]) => code.startsWith(prefix)) : undefined;
  if (family) return family[1];
  if (otherwise) return reasonParts(otherwise);
  return code && isReasonCode(code) ? RUN_CHECK : GENERAL;
}

const joined = ({ said, next }: ReasonText) => (next ? `${said} ${next}` : said);

/** What a person reads for a code: what happened, then what to do next. */
export const reasonText = (code: string | null | undefined, otherwise?: string): string => joined(reasonParts(code, otherwise));

export const RECOVERY_PREFIX = "RECOVERY_REQUIRED: ";
/** What to do about a workspace whose key is gone: the way back the workstation offers. */
export const RECOVERY_NEXT =
  "Restore it with the recovery-key file exported from this workspace (Settings > Local Security) and its passphrase.";

/** Whether a host failure text says that the workspace opens again only with its recovery key. */
export const needsRecoveryKey = (text: string): boolean => text.startsWith(RECOVERY_PREFIX);

function messageOf(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object" && failure !== null) {
    const { message, details, code } = failure as { message?: unknown; details?: { message?: unknown }; code?: unknown };
    if (typeof message === "string") return message;
    if (typeof details?.message === "string") return details.message;
    if (typeof code === "string") return code;
  }
  return "";
}

/**
 * The words for any failure: a reason code becomes its text, a host text loses its "RECOVERY_REQUIRED: " prefix
 * and gains the way back, a leading "Error:" is dropped, and other words stand as they are. A code this table does
 * not know reads as `otherwise` does.
 */
export function failureText(failure: unknown, otherwise?: string): string {
  const message = messageOf(failure).replace(/^Error:\s*/, "").trim();
  if (!message || isReasonCode(message) || HOST_CODE.test(message) || Object.hasOwn(REASON_TEXTS, message)) return reasonText(message, otherwise);
  const placed = PLACED_CODE.exec(message);
  if (placed) return reasonText(placed[1], otherwise);
  if (needsRecoveryKey(message)) return `${message.slice(RECOVERY_PREFIX.length).trim().replace(/\.$/, "")}. ${RECOVERY_NEXT}`;
  return message;
}
