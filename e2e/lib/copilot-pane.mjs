// The copilot pane in the real window: asking by keys, waiting for an answer, and a window signed in against the
// loopback cloud (its sign-in, user and chat endpoint on the first port, Gemini on the second) with a matter and
// the pane open.
import path from "node:path";
import { startApp } from "./app.mjs";
import { startCopilotServices } from "./copilot-services.mjs";
import { bodyHas, recordConsoleErrors, pressKeys, typeKeys, until } from "./page.mjs";
import { createMatterByWizard } from "./views.mjs";

export const PANE = "#ombra-copilot-sidebar";

export const paneText = (app) => app.session.executeScript(`return document.querySelector(arguments[0])?.innerText ?? ""`, [PANE]);

/** The last answer's text once it holds `text`. */
export const lastAnswer = (app, text, timeoutMs) =>
  until(
    app,
    `const items = [...document.querySelectorAll(arguments[0] + " article[aria-label='Copilot message']")];
     const last = items[items.length - 1]?.innerText ?? "";
     return last.includes(arguments[1]) && last;`,
    [PANE, text],
    `the answer holding "${text}"`,
    timeoutMs,
  );

export async function ask(app, text) {
  await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer");
  await app.session.executeScript(`document.getElementById("cp-composer-input").focus()`, []);
  await typeKeys(app, text);
  await pressKeys(app, "Enter");
}

/** Opens the pane with Ctrl+Shift+C as the page hears it (WebKitWebDriver's own belongs to the web inspector). */
export async function openPaneByShortcut(app) {
  await app.session.executeScript(
    `setTimeout(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "C", ctrlKey: true, shiftKey: true })), 10)`,
    [],
  );
  await until(app, `return document.activeElement?.id === "cp-composer-input"`, [], "the composer's focus", 15000);
}

/**
 * A window in `home` signed in as lawyer@example.org against fresh loopback services, in the default workspace
 * with the matter "Sharma bail" and the pane open; answers {app, services, accessToken}.
 */
export async function startSignedInPane(home, env = {}) {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const exp = Math.floor(Date.now() / 1000) + 3600;
  const accessToken = `${part({ alg: "HS256", typ: "JWT" })}.${part({ sub: "user-1", email: "lawyer@example.org", exp, aud: "authenticated", role: "authenticated" })}.c2lnbmF0dXJl`;
  const services = await startCopilotServices([0, 0]);
  services.set("sign-in", { json: { status: "authenticated", access_token: accessToken, refresh_token: "refresh-token-1" } });
  services.set("user", { json: { id: "user-1", aud: "authenticated", email: "lawyer@example.org", app_metadata: {}, user_metadata: {} } });
  const [cloud, generativeLanguage] = services.ports;
  const app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), ...env }, services: { cloud, generativeLanguage } });
  const fallback = await app.invoke("get_default_workspace", {});
  await until(
    app,
    `const b = [...document.querySelectorAll("button")].find((e) => /Skip Check & Launch|Sign in with your browser/.test(e.textContent));
     if (b && /Skip/.test(b.textContent)) b.click();
     if (b && !/Skip/.test(b.textContent)) b.click();
     return !!b && !/Skip/.test(b.textContent);`,
    [],
    "the sign-in screen",
    20000,
  );
  await until(app, `const b = document.querySelector(".ws-profile-button"); return !!b && b.title === "lawyer@example.org";`, [], "the signed-in workstation", 30000);
  await bodyHas(app, "No Case Files Loaded");
  await until(app, `return localStorage.getItem("ombra_active_workspace_path_v1") === arguments[0]`, [fallback.value], "the default workspace");
  await createMatterByWizard(app, "Sharma bail");
  await recordConsoleErrors(app);
  await openPaneByShortcut(app);
  return { app, services, accessToken };
}
