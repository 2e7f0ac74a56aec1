// Posts a token pair to the application's loopback sign-in callback, as the activation page would.
import http from "node:http";

/** Resolves to {status, headers, text}; `origin` undefined sends no Origin header. */
export function postToken(port, origin, body) {
  return new Promise((resolve, reject) => {
    const headers = { "Content-Type": "application/json" };
    if (origin) headers.Origin = origin;
    const request = http.request({ host: "127.0.0.1", port, path: "/token", method: "POST", headers }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, text }));
    });
    request.on("error", reject);
    request.end(JSON.stringify(body));
  });
}
