// The copilot pane's text rules: which answers are court pleadings, the transcript items of a conversation
// and the message a failure shows.
import type { CopilotConversation } from "../../../lib/copilot";
import { failureText, reasonText } from "../../../lib/reason-texts";

export const RUNNING_STATES = ["local_created", "admission_pending", "admitted", "staging", "submitted", "cloud_running", "result_ready"];
export const isRunning = (conversation: Pick<CopilotConversation, "status"> | null | undefined) =>
  !!conversation && RUNNING_STATES.includes(conversation.status as string);

const HEADING =
  /^\s*#*\s*(?:DRAFT:?|IN THE HIGH COURT OF|IN THE COURT OF|BEFORE THE HON'BLE|BEFORE THE INVESTIGATING OFFICER|TO,\s*THE INVESTIGATING OFFICER|REPRESENTATION|LEGAL NOTICE|WRITTEN SUBMISSIONS|MEMORANDUM OF|PETITION|APPLICATION)(?![A-Za-z0-9_])/im;
const DRAFT_START = /^#+\s*Draft/i;
const BODY =
  /(?<![A-Za-z0-9_])(?:VERSUS|V\/S|PETITIONER|APPLICANT|RESPONDENT|PRAYER|MOST RESPECTFULLY PRAYED|RELIEF CLAIMED|VERIFICATION|ADVOCATE FOR|RESPECTED SIR|INVESTIGATING OFFICER)(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?:V\.|SUBJECT:)(?=[A-Za-z0-9_])/i;
const CHAT_REPLY =
  /^(?:Given the urgency|Here is (?:what|the recommended|a list|an analysis)|Based on the matter|Certainly|Sure|I recommend|To address your query)(?![A-Za-z0-9_])/i;

/** Whether a text holds only white space, found without copying or reading past its first other character. */
const isBlank = (text: string) => !/\S/.test(text);

export function looksLikeCourtPleading(content: string): boolean {
  // The text from its first character that is not white space: the anchored tests start there, and a long text
  // counts as a body without a search through all of it.
  const start = content.search(/\S/);
  if (start < 0) return false;
  const text = start > 0 ? content.slice(start) : content;
  const heading = DRAFT_START.test(text) || HEADING.test(text);
  const body = text.trimEnd().length > 500 || BODY.test(text);
  return heading && body && !CHAT_REPLY.test(text);
}

const DRAFT_READY = ["loaded into **DuzirUra**", "ready in **DuzirUra**", "ready in DuzirUra"];
export const showsDraftBar = (content: string) => looksLikeCourtPleading(content) || DRAFT_READY.some((mark) => content.includes(mark));

export interface TranscriptItem {
  id: string;
  type: "user" | "assistant" | "working";
  content: string;
  at?: string;
}

export function transcriptItems(conversation: CopilotConversation | null): TranscriptItem[] {
  if (!conversation) return [];
  const items: TranscriptItem[] = conversation.turns.map((turn, index) => ({
    id: turn.id || `${conversation.id}:${index + 1}`,
    type: turn.role === "copilot" ? "assistant" : "user",
    content: turn.content,
  }));
  if (items.length > 0) items[items.length - 1].at = conversation.updatedAt;
  if (isRunning(conversation)) {
    const working: TranscriptItem = { id: `working:${conversation.id}`, type: "working", content: "" };
    let emptyAt = -1;
    for (let i = items.length - 1; i >= 0; i -= 1) {
      if (items[i].type === "assistant" && isBlank(items[i].content)) {
        emptyAt = i;
        break;
      }
    }
    const last = items[items.length - 1];
    if (emptyAt >= 0) items[emptyAt] = working;
    else if (!(last?.type === "assistant" && !isBlank(last.content))) items.push(working);
  }
  return items;
}

// The pane's own failures read as their texts alone; any other reads after "Copilot is unavailable: ", in words.
const OWN_FAILURES = ["copilot_unauthorized", "copilot_conversation_not_found", "copilot_active_conversation_delete_forbidden"];

export function paneErrorText(failure: unknown): string {
  const message = failure instanceof Error ? failure.message : String(failure);
  return OWN_FAILURES.includes(message) ? reasonText(message) : `Copilot is unavailable: ${failureText(message)}`;
}

export const isAbort = (failure: unknown) => failure instanceof Error && failure.name === "AbortError";
