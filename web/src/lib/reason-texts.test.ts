import { describe, expect, it } from "vitest";
import { failureText, isReasonCode, REASON_TEXTS, reasonText } from "./reason-texts";

describe("reason texts", () => {
  it.each([
    ["authenticated_credential_unavailable", "Sign in to acquire a Runtime credential. Use Sign In in the profile menu; work offline stays local."],
    ["runtime_unavailable", "Controlled drafting runs in the Cloud Runtime, which this window cannot reach. Sign in from the profile menu, then try again."],
    ["no_access_token", "You are not signed in. Sign in from the profile menu, then try again."],
    ["copilot_unauthorized", "You are not authorized to use Copilot for this matter."],
    // A code without an entry of its own takes its family's text, or the text of a failed check.
    ["controlled_drafting_result_schema_invalid", "Controlled drafting stopped at a check it could not pass. Your working copy is unchanged. Close the dialog and start the request again."],
    ["ombra_ai_http_502", "The cloud Copilot answered with an error. Try again in a moment."],
    ["staging_hash_mismatch", "The Runtime's answer did not pass the workstation's checks. Nothing was saved. Refresh the run, or start it again."],
    [null, "The step could not be completed. Try again; if it keeps failing, restart the workstation."],
  ])("%s reads as words", (code, text) => {
    expect(reasonText(code)).toBe(text);
  });

  it.each([
    ["a code in an error", new Error("copilot_message_too_large"), "The message is too long to send. Shorten it, or send it in parts."],
    ["a code after Error:", "Error: run_not_pausable", "The run cannot be paused in its present state."],
    ["a host failure value", { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "Recovery passphrase is incorrect or the file was modified" } }, "Recovery passphrase is incorrect or the file was modified"],
    [
      "a workspace that needs its recovery key",
      "RECOVERY_REQUIRED: The workspace is encrypted but its OS-protected key is unavailable",
      "The workspace is encrypted but its OS-protected key is unavailable. Restore it with the recovery-key file exported from this workspace (Settings > Local Security) and its passphrase.",
    ],
    ["words", new Error("Matter name is required"), "Matter name is required"],
    ["a cloud answer's one-word code", new Error("forbidden"), "The Runtime refused this request for the signed-in user. Sign in as a user allowed to use it."],
    ["a word that is no code", new Error("Forbidden"), "Forbidden"],
    ["a host's code", new Error("REVISION_CONFLICT"), "The run was changed by another step meanwhile. Refresh it, then try again."],
    ["a host's code it has no text for", new Error("SOME_NEW_CODE"), "The step could not be completed. Try again; if it keeps failing, restart the workstation."],
    ["a check's code with its place", new Error("controlled_drafting_binding:result"), "Controlled drafting stopped at a check it could not pass. Your working copy is unchanged. Close the dialog and start the request again."],
    ["nothing", undefined, "The step could not be completed. Try again; if it keeps failing, restart the workstation."],
  ])("failureText of %s", (_case, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });

  it("tells codes from words", () => {
    expect(["runtime_unavailable", "ombra_ai_http_502"].every(isReasonCode)).toBe(true);
    expect(["Sign in", "offline", "RECOVERY_REQUIRED: x", "a_b c"].some(isReasonCode)).toBe(false);
  });

  it("holds no code in any of its texts", () => {
    const texts = Object.values(REASON_TEXTS).flatMap(({ said, next }) => [said, next]);
    expect(texts.filter((text) => /\b[a-z]+_[a-z_]+\b/.test(text))).toEqual([]);
    expect(Object.values(REASON_TEXTS).filter(({ said }) => !said.endsWith("."))).toEqual([]);
  });
});
