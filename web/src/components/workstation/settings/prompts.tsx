// The settings panel's own modal questions: a masked pass phrase, asked once or twice, and a yes/no question.
// Each is asked through a promise that settles with the answer, or null when cancelled.
import { useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { Button } from "../../primitives/Button";
import { useModalDialog } from "../matter";

export const PASSPHRASE_MISMATCH = "The two passphrases do not match.";

type Question =
  | { kind: "passphrase"; prompt: string; twice: boolean; settle(answer: string | null): void }
  | { kind: "confirm"; question: string; settle(answer: boolean): void };

function PromptFrame({ onCancel, children }: { onCancel(): void; children(titleId: string): ReactNode }) {
  const ref = useModalDialog<HTMLDivElement>(true, onCancel);
  const titleId = useId();
  return (
    <div className="ws-dialog-backdrop st-prompt-backdrop" data-dialog-backdrop="">
      <div ref={ref} className="ws-dialog st-prompt" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        {children(titleId)}
      </div>
    </div>
  );
}

function PassphrasePrompt({ prompt, twice, settle }: { prompt: string; twice: boolean; settle(answer: string | null): void }) {
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const [mismatch, setMismatch] = useState(false);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (twice && first !== second) {
      setMismatch(true);
      return;
    }
    settle(first || null);
  };
  return (
    <PromptFrame onCancel={() => settle(null)}>
      {(titleId) => (
        <form onSubmit={submit} className="st-prompt-form">
          <h2 id={titleId} className="ws-dialog-title st-prompt-title">
            {prompt}
          </h2>
          <label className="st-field">
            <span>Passphrase</span>
            <input
              className="om-input"
              type="password"
              autoComplete="new-password"
              value={first}
              onChange={(event) => {
                setFirst(event.target.value);
                setMismatch(false);
              }}
            />
          </label>
          {twice && (
            <label className="st-field">
              <span>Repeat the passphrase</span>
              <input
                className="om-input"
                type="password"
                autoComplete="new-password"
                value={second}
                onChange={(event) => {
                  setSecond(event.target.value);
                  setMismatch(false);
                }}
              />
            </label>
          )}
          {mismatch && (
            <p className="st-prompt-error" role="alert">
              {PASSPHRASE_MISMATCH}
            </p>
          )}
          <div className="st-prompt-actions">
            <Button onClick={() => settle(null)}>Cancel</Button>
            <Button variant="primary" type="submit">
              OK
            </Button>
          </div>
        </form>
      )}
    </PromptFrame>
  );
}

function ConfirmPrompt({ question, settle }: { question: string; settle(answer: boolean): void }) {
  return (
    <PromptFrame onCancel={() => settle(false)}>
      {(titleId) => (
        <>
          <h2 id={titleId} className="ws-dialog-title st-prompt-title">
            {question}
          </h2>
          <div className="st-prompt-actions">
            <Button onClick={() => settle(false)}>No</Button>
            <Button variant="primary" onClick={() => settle(true)}>
              Yes
            </Button>
          </div>
        </>
      )}
    </PromptFrame>
  );
}

export function usePrompts() {
  const [question, setQuestion] = useState<Question | null>(null);
  const open = useRef(false);
  const ask = <T,>(make: (settle: (answer: T) => void) => Question) =>
    new Promise<T>((resolve) => {
      open.current = true;
      setQuestion(
        make((answer) => {
          open.current = false;
          setQuestion(null);
          resolve(answer);
        }),
      );
    });
  return {
    askPassphrase: (prompt: string, twice = false) =>
      ask<string | null>((settle) => ({ kind: "passphrase", prompt, twice, settle })),
    confirm: (text: string) => ask<boolean>((settle) => ({ kind: "confirm", question: text, settle })),
    /** Whether a question is on screen (the panel's own Escape then waits). */
    isAsking: () => open.current,
    node:
      question?.kind === "passphrase" ? (
        <PassphrasePrompt prompt={question.prompt} twice={question.twice} settle={question.settle} />
      ) : question?.kind === "confirm" ? (
        <ConfirmPrompt question={question.question} settle={question.settle} />
      ) : null,
  };
}
