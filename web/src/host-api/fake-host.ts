// A stand-in for the desktop host's message handler, for unit tests of code that calls host commands; the tests
// take it from test-support/fake-host.
export interface HostCall {
  cmd: string;
  args: unknown;
}

type Answer = (call: HostCall) => unknown;

/** Installs the host; `answer` returns a value, throws to fail, or returns a promise of either. */
export function installFakeHost(answer: Answer = () => null): HostCall[] {
  const calls: HostCall[] = [];
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      ipc: {
        // Calls and answers travel as JSON text (a long call in pieces), as with the real host.
        postMessage: async (message: string | string[]) => {
          const { cmd, args } = JSON.parse(typeof message === "string" ? message : message.join("")) as HostCall;
          const call = { cmd, args };
          calls.push(call);
          try {
            return JSON.stringify({ ok: true, value: await answer(call) });
          } catch (error) {
            return JSON.stringify({ ok: false, error });
          }
        },
      },
    },
  };
  return calls;
}

export function removeFakeHost() {
  delete (window as unknown as { webkit?: unknown }).webkit;
}

/** Sends a host event to the page, as the host does. */
export function emitHostEvent(event: string, payload: unknown) {
  window.dispatchEvent(new CustomEvent("tessaron-host-event", { detail: { event, payload } }));
}
