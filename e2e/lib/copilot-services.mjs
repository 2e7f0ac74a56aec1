// The loopback fake of everything a copilot message reaches: the maker's chat endpoint ("/api/legal-query",
// beside the sign-in hand-off's poll and user for a signed-in window) and model paths ("/nvidia-nim/..."),
// Gemini, NVIDIA's own API, the embeddings and the statute index ("/query"). One handler serves every port it listens on; each service answers as it is told, faults
// included, and every request is recorded (method, path with query, headers, body text).
import http from "node:http";

// Which service a request is for, by its path.
export function serviceOf(path) {
  if (path.startsWith("/api/legal-query")) return "cloud";
  if (path.startsWith("/api/workstation/handoff/poll")) return "sign-in";
  if (path.startsWith("/hosted-auth/auth/v1/user")) return "user";
  if (path.startsWith("/nvidia-nim/v1/chat/completions")) return "nvidia-maker";
  if (path.startsWith("/nvidia-nim/v1/embeddings")) return "embeddings-maker";
  if (path.includes(":streamGenerateContent")) return "gemini";
  if (path.startsWith("/v1/chat/completions")) return "nvidia";
  if (path.startsWith("/v1/embeddings")) return "embeddings";
  if (path.startsWith("/query")) return "query";
  return "unknown";
}

const sseLine = (event) => `data: ${typeof event === "string" ? event : JSON.stringify(event)}\n\n`;
export const geminiEvent = (text) => ({ candidates: [{ content: { parts: [{ text }] } }] });
export const nvidiaEvent = (text) => ({ choices: [{ delta: { content: text } }] });

// A behaviour is one of:
//   {fault: "refused"}                 the connection is closed before any answer
//   {fault: "silent"}                  the request is read and never answered
//   {status: 429 | 500, body?}         an error answer
//   {events: [...], every?, stall?, cut?}  a server-sent-event stream: each event (an object or raw text)
//                                      every `every` ms; `stall` keeps the stream open afterwards, `cut`
//                                      ends the connection without finishing the chunked body; `ended`, when
//                                      given, is called with the time (Date.now()) the last event was written,
//                                      `written`, when given, with the index and time of each event written
//   {json: value}                      one JSON answer
//   {malformed: true}                  one event that is not JSON
//   {oversize: true}                   one event of more than 1 MiB
export function startCopilotServices(ports = [0]) {
  const behaviours = new Map();
  const requests = [];
  const sockets = new Set();
  const timers = new Set();
  const answer = (req, res, body) => {
    const service = serviceOf(req.url);
    requests.push({ service, method: req.method, path: req.url, headers: { ...req.headers }, body });
    const behaviour = behaviours.get(service) ?? { fault: "refused" };
    if (behaviour.fault === "refused") return req.socket.destroy();
    if (behaviour.fault === "silent") return;
    if (behaviour.status) {
      res.writeHead(behaviour.status, { "Content-Type": "application/json" });
      return res.end(JSON.stringify(behaviour.body ?? { error: { message: `status ${behaviour.status}` } }));
    }
    if (behaviour.json !== undefined) {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify(behaviour.json));
    }
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
    if (behaviour.malformed) return res.end("data: {not json\n\n");
    if (behaviour.oversize) return res.end(`data: ${JSON.stringify({ type: "token", content: "x".repeat((1 << 20) + 16) })}\n\n`);
    const events = behaviour.events ?? [];
    let index = 0;
    const next = () => {
      if (res.destroyed) return;
      if (index < events.length) {
        res.write(sseLine(events[index]));
        behaviour.written?.(index, Date.now());
        index += 1;
        if (index === events.length) behaviour.ended?.(Date.now());
        if (behaviour.every) {
          const timer = setTimeout(() => {
            timers.delete(timer);
            next();
          }, behaviour.every);
          timers.add(timer);
        } else {
          next();
        }
        return;
      }
      if (behaviour.cut) return res.socket?.destroy();
      if (!behaviour.stall) res.end();
    };
    next();
  };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => answer(req, res, Buffer.concat(chunks).toString("utf8")));
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  const listeners = [server];
  const bound = [];
  const listen = (instance, port) =>
    new Promise((resolve, reject) => {
      instance.once("error", reject);
      instance.listen(port, "127.0.0.1", () => resolve(instance.address().port));
    });
  return (async () => {
    bound.push(await listen(server, ports[0]));
    for (const port of ports.slice(1)) {
      const extra = http.createServer(server.listeners("request")[0]);
      extra.on("connection", (socket) => {
        sockets.add(socket);
        socket.on("close", () => sockets.delete(socket));
      });
      listeners.push(extra);
      bound.push(await listen(extra, port));
    }
    return {
      ports: bound,
      origin: `http://127.0.0.1:${bound[0]}`,
      requests,
      set(service, behaviour) {
        behaviours.set(service, behaviour);
      },
      reset() {
        behaviours.clear();
        requests.length = 0;
      },
      async close() {
        for (const timer of timers) clearTimeout(timer);
        for (const socket of sockets) socket.destroy();
        await Promise.all(listeners.map((instance) => new Promise((resolve) => instance.close(() => resolve()))));
      },
    };
  })();
}
