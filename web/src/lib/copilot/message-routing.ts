// Which flow a taken message starts: the draft whose details were awaited, a choice among the recommended
// documents, a direct draft request, a document plan, or an ordinary question.
import { directDraftOption, isDraftRequest, isOptionQuestion, isRiskOverride, matchDraftOption } from "./request-classification";
import type { CopilotConversation, DraftRecommendation } from "./types";

export type MessageRoute =
  | { kind: "draft"; option: DraftRecommendation; details?: string }
  | { kind: "local"; reply: string; awaitDetailsFor?: DraftRecommendation }
  | { kind: "plan" }
  | { kind: "question"; followUp: boolean };

const MAX_LISTED_DETAILS = 5;

/** The local answer for a recommended document that the matter review marked strategically risky. */
export function riskDeclinedReply(option: DraftRecommendation): string {
  return (
    `I have not generated **${option.title}** because the matter review marked it strategically risky at this stage. ${option.reason ?? ""}`.trimEnd() +
    "\n\nIf filing counsel has reviewed that risk and you still want it, name the document and say “proceed despite the risk”."
  );
}

/** The local answer that asks for the details an option still lacks. */
export function detailsRequestReply(option: DraftRecommendation): string {
  const items = option.missingInformation.slice(0, MAX_LISTED_DETAILS).join("; ");
  return `Before I draft **${option.title}**, I need: ${items}. Provide those details in one message, and I’ll continue automatically.`;
}

export function routeMessage(conversation: CopilotConversation, message: string): MessageRoute {
  if (conversation.pendingDraftOption) return { kind: "draft", option: conversation.pendingDraftOption, details: message };

  const options = conversation.draftOptions?.options ?? [];
  const chosen = options.length ? matchDraftOption(message, options) : null;
  if (chosen) {
    if (chosen.readiness === "not_recommended" && !isRiskOverride(message, chosen)) {
      return { kind: "local", reply: riskDeclinedReply(chosen) };
    }
    if (chosen.readiness === "needs_information" && chosen.missingInformation?.length) {
      return { kind: "local", reply: detailsRequestReply(chosen), awaitDetailsFor: chosen };
    }
    return { kind: "draft", option: chosen };
  }

  if (isDraftRequest(message)) {
    const direct = directDraftOption(message);
    if (direct) return { kind: "draft", option: direct };
    if (conversation.draftContext?.excerpts.length) return { kind: "plan" };
  }

  return { kind: "question", followUp: Boolean(conversation.draftOptions) && !conversation.selectedDraftOption && isOptionQuestion(message) };
}
