// The host for tests of the sign-in hand-off: the shell plug-in records the addresses it opens, and the HTTP
// plug-in answers every request with `reply`, at once or when its promise settles (one that never settles keeps
// the request in flight).
import { installFakeHost, type HostCall } from "../host-api/fake-host";

type Answer = { status: number; body?: unknown };
export type HandoffReply = Answer | Promise<Answer>;

export interface HandoffRequest {
  path: string;
  body: Record<string, string>;
  at: number;
}

export function installHandoffHost(
  reply: (request: HandoffRequest) => HandoffReply,
  { openFails = false }: { openFails?: boolean } = {},
) {
  const requests: HandoffRequest[] = [];
  const opened: string[] = [];
  const answers = new Map<number, HandoffReply>();
  let rid = 0;
  const calls = installFakeHost((call: HostCall) => {
    const args = call.args as Record<string, any>;
    switch (call.cmd) {
      case "plugin:shell|open":
        if (openFails) throw "No browser is installed";
        opened.push(args.path);
        return null;
      case "plugin:http|fetch": {
        const request = {
          path: new URL(args.clientConfig.url).pathname,
          body: JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(args.clientConfig.data), (c) => c.charCodeAt(0)))),
          at: Date.now(),
        };
        requests.push(request);
        answers.set(++rid, reply(request));
        return rid;
      }
      case "plugin:http|fetch_send": {
        return Promise.resolve(answers.get(args.rid)!).then((answer) => {
          answers.set(args.rid, answer);
          return { status: answer.status, url: "", headers: [], rid: args.rid };
        });
      }
      case "plugin:http|fetch_read_body": {
        const answer = answers.get(args.rid) as Answer;
        answers.set(args.rid, { status: 0 });
        const text = answer.body === undefined ? "" : JSON.stringify(answer.body);
        return { data: btoa(String.fromCharCode(...new TextEncoder().encode(text))), done: true };
      }
      default:
        return null;
    }
  });
  return { requests, opened, calls };
}
