// Gets the real application past its start-up to the workstation: skips the update splash and chooses to work
// offline on the sign-in screen, through the page's own buttons.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const STEP = `
  const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  if (document.querySelector(".ws-root")) return "workstation";
  const offline = button("Open local workspace offline");
  if (offline) { offline.click(); return "sign-in"; }
  const skip = button("Skip Check & Launch");
  if (skip) { skip.click(); return "splash"; }
  return "starting";`;

/** Resolves once the workstation is shown; answers the start-up screens that were passed on the way. */
export async function enterWorkstationOffline(app, { timeoutMs = 20000 } = {}) {
  const passed = [];
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const state = await app.session.executeScript(STEP, []);
    if (state === "workstation") return passed;
    if (state !== "starting" && passed.at(-1) !== state) passed.push(state);
    await sleep(100);
  }
  throw new Error(`the page never reached the workstation (passed: ${passed.join(", ") || "nothing"})`);
}
