// A throw-away Secret Service of one window's own, on a session bus of its own (host/tests/run-with-keyring.sh
// once more, inside the run's). The user's provider keys are entries of the Secret Service, the same for every
// window of one user: two test files that store and count them, run side by side in one run's Secret Service,
// would see each other's keys. A window started with `env` sees only its own.
import { spawn } from "node:child_process";
import path from "node:path";
import { projectRoot } from "./app.mjs";

/** Starts the service; answers {env} to start a window with and close(), which ends the service. */
export function ownSecretService() {
  // The leaf names the bus, then waits until its input closes: close() ends it, as does this process's end.
  const service = spawn(
    path.join(projectRoot, "host", "tests", "run-with-keyring.sh"),
    ["sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
    { stdio: ["pipe", "pipe", "pipe"] },
  );
  const ended = new Promise((resolve) => service.once("exit", resolve));
  let log = "";
  service.stderr.on("data", (d) => (log += d));
  return new Promise((resolve, reject) => {
    let out = "";
    service.stdout.on("data", (d) => {
      out += d;
      const [address, ...rest] = out.split("\n");
      if (rest.length === 0) return;
      if (!address) reject(new Error("the Secret Service named no session bus"));
      resolve({
        env: { DBUS_SESSION_BUS_ADDRESS: address },
        async close() {
          service.stdin.end();
          await ended;
        },
      });
    });
    ended.then((code) => reject(new Error(`the Secret Service ended at its start (${code}):\n${log}`)));
  });
}
