// The card the transcript shows while an answer is produced: the run's progress, and after a while a word that
// the analysis goes deep.
import { useEffect, useState } from "react";
import type { CopilotConversation } from "../../../lib/copilot";

export const DEEP_ANALYSIS_MS = 8_000;

export function WorkingCard({ conversation }: { conversation: CopilotConversation }) {
  const [deep, setDeep] = useState(false);
  useEffect(() => {
    setDeep(false);
    const timer = setTimeout(() => setDeep(true), DEEP_ANALYSIS_MS);
    return () => clearTimeout(timer);
  }, [conversation.id]);
  return (
    <article className="cp-working" aria-label="Copilot is working">
      <div className="cp-working-head">
        <span className="cp-dots" aria-hidden="true">
          <span />
          <span />
          <span />
        </span>
        <span role="status" aria-live="polite" className="cp-working-title">
          {deep ? "Deep analysis in progress..." : "Working on your answer"}
        </span>
      </div>
      <div className="cp-working-bar" aria-hidden="true" />
      {conversation.progressPresentation.map((item) => {
        const detail = item.details?.[0];
        return (
          <p key={item.key} className="cp-progress-line">
            {item.label}
            {detail && detail !== item.label ? ` · ${detail}` : ""}
          </p>
        );
      })}
    </article>
  );
}
