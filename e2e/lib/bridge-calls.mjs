// Records the host's answers to the page's own calls of some commands, as the page's bridge receives them, by
// wrapping the `postMessage` of the page's message handler.
//
// The page keeps the handler's object in `window.__recordedCalls`: WebKit drops a DOM object's script wrapper in a
// garbage collection once nothing refers to it, and every member set on the wrapper goes with it. A wrapper set on
// a handler that nothing holds works until the page's next collection, which on a loaded machine often comes
// between setting it and the call, so that the call went past it unrecorded. A call that the page posts as its
// pieces (an array of texts) is read whole; a message that is no call text is passed on unread.
import { until } from "./page.mjs";

/** Starts recording the answers to the page's calls of the named commands (from now on; earlier ones are gone). */
export async function recordCalls(app, commands) {
  await app.session.executeScript(
    `const [commands] = arguments;
     const handler = window.webkit.messageHandlers.ipc;
     if (window.__recordedCalls) delete window.__recordedCalls.handler.postMessage;
     const answers = Object.fromEntries(commands.map((command) => [command, []]));
     window.__recordedCalls = { handler, answers };
     const post = handler.postMessage.bind(handler);
     handler.postMessage = (message) => {
       const answer = post(message);
       let command;
       try {
         command = JSON.parse(Array.isArray(message) ? message.join("") : message).cmd;
       } catch {
         return answer;
       }
       if (typeof command === "string" && Object.hasOwn(answers, command)) {
         answer.then(
           (reply) => answers[command].push(JSON.parse(reply)),
           (failure) => answers[command].push({ bridgeError: String(failure?.message ?? failure) }),
         );
       }
       return answer;
     };`,
    [commands],
  );
}

/** Waits for the answers to at least `count` calls of the command since recording began; answers them all. */
export const recordedAnswers = (app, command, count = 1) =>
  until(
    app,
    `const answers = window.__recordedCalls?.answers[arguments[0]];
     return answers && answers.length >= arguments[1] && answers;`,
    [command, count],
    `the answer to the page's call ${command}`,
  );

/** Gives the page its handler's own `postMessage` back. */
export async function stopRecording(app) {
  await app.session.executeScript(
    `if (window.__recordedCalls) delete window.__recordedCalls.handler.postMessage;
     delete window.__recordedCalls;`,
    [],
  );
}
