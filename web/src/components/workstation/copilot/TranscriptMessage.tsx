// One message of the copilot pane's transcript, with its copy action and, under a drafted pleading, the way to
// the drafting view.
import { memo } from "react";
import { copyToClipboard } from "../../../lib/desktop-bridge";
import { CopilotMarkdown, PART_CHARS } from "./CopilotMarkdown";
import { timeOf } from "./pane-dates";
import { showsDraftBar, type TranscriptItem } from "./pane-text";

/** One message; drawn again only when its own text or time changes, not for every change of the conversation. */
export const TranscriptMessage = memo(
  function TranscriptMessage({ item, streaming }: { item: TranscriptItem; streaming: boolean }) {
    const label = item.type === "user" ? "You" : "Copilot";
    const openDraft = () => {
      window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: "drafting" }));
      window.dispatchEvent(new CustomEvent("ombra-focus-draft-editor"));
    };
    return (
      <div className={`cp-item cp-item--${item.type}`}>
        <article className={`cp-message cp-message--${item.type}${item.content.length > PART_CHARS ? " cp-message--wide" : ""}`} aria-label={`${label} message`}>
          <header className="cp-message-head">
            <span className={item.type === "user" ? "cp-visually-hidden" : "cp-message-label"}>{label}</span>
            {item.at && <time dateTime={item.at}>{timeOf(item.at)}</time>}
          </header>
          <CopilotMarkdown streaming={streaming}>{item.content}</CopilotMarkdown>
        </article>
        <button type="button" className="cp-copy" aria-label={`Copy ${item.type} message`} onClick={() => void copyToClipboard(item.content)}>
          Copy
        </button>
        {/* Whether an answer is a pleading is asked once it has all come: asking reads the whole text. */}
        {item.type === "assistant" && !streaming && showsDraftBar(item.content) && (
          <div className="cp-draft-bar">
            <span className="cp-badge">Court Pleading</span>
            <span className="cp-draft-hint">Draft proposals remain isolated from your active brief until confirmed.</span>
            <button type="button" className="cp-draft-open" aria-label="Open draft in DuzirUra" onClick={openDraft}>
              Open in DuzirUra
            </button>
          </div>
        )}
      </div>
    );
  },
  (before, after) =>
    before.streaming === after.streaming &&
    before.item.id === after.item.id &&
    before.item.type === after.item.type &&
    before.item.content === after.item.content &&
    before.item.at === after.item.at,
);
