// Steps of the workstation's views in the real window: enter the default workspace, switch the centre view, create a matter through the
// new-matter wizard, make a matter active from the explorer, open the settings drawer, answer its pass phrase prompt, wait for a
// notice, and photograph the page in both themes.
import { bodyHas, fill, press, typeKeys, until } from "./page.mjs";
import { enterWorkstationOffline } from "./startup.mjs";

/** Enters the workstation offline in the default workspace, with no matter yet; answers the workspace's path. */
export async function enterDefaultWorkspace(app) {
  const fallback = await app.invoke("get_default_workspace", {});
  if (!fallback.ok) throw new Error(`no default workspace: ${JSON.stringify(fallback)}`);
  await enterWorkstationOffline(app);
  await bodyHas(app, "No Case Files Loaded");
  // The wizard opens only once the workspace folder is set.
  await until(app, `return localStorage.getItem("ombra_active_workspace_path_v1") === arguments[0]`, [fallback.value], "the default workspace");
  return fallback.value;
}

export const setView = (app, view) =>
  app.session.executeScript(`window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: arguments[0] }))`, [view]);

/** Opens the application menu `menu` and chooses its item whose text starts with `label`. */
export async function chooseMenuItem(app, menu, label) {
  await press(app, menu);
  await until(
    app,
    `const item = [...document.querySelectorAll("[role=menuitem]")].find((b) => b.textContent.trim().startsWith(arguments[0]));
     if (!item) return false;
     item.click();
     return true;`,
    [label],
    `the menu item ${label}`,
  );
}

export async function createMatterByWizard(app, name) {
  await chooseMenuItem(app, "File", "New Case Matter");
  await until(app, `return !!document.querySelector(".ws-wizard input")`, [], "the wizard");
  await fill(app, ".ws-wizard input", name);
  await press(app, "Create Matter");
  await until(app, `return !document.querySelector(".ws-wizard")`, [], "the wizard to close");
  await until(app, `return document.querySelector(".ov-title")?.textContent === arguments[0]`, [name], `the overview of "${name}"`);
}

/** Makes the matter active from the explorer; the overview must be the view shown. */
export async function switchTo(app, name) {
  await until(
    app,
    `const item = [...document.querySelectorAll(".ws-matter-item")].find((b) => b.textContent.includes(arguments[0]));
     if (!item) return false;
     item.click();
     return true;`,
    [name],
    `the matter "${name}" in the explorer`,
  );
  await until(app, `return document.querySelector(".ov-title")?.textContent === arguments[0]`, [name], `the overview of "${name}"`);
}

/** The settings drawer's selector. */
export const DRAWER = ".st-drawer";

/** Opens the settings drawer from the shell. */
export async function openSettings(app) {
  await press(app, "Workstation settings");
  await until(app, `return !!document.querySelector(arguments[0])`, [DRAWER], "the settings drawer");
}

/** Waits until the shell's notice reads exactly `text`. */
/**
 * Answers the settings panel's pass phrase prompt of `fields` masked fields: each field focused and typed into
 * key by key, as the user does, and read back before OK is pressed.
 */
export async function answerPassphrasePrompt(app, passphrase, fields = 1) {
  const selector = ".st-prompt input[type=password]";
  await until(app, `return document.querySelectorAll(arguments[0]).length === arguments[1]`, [selector, fields], "the passphrase prompt");
  for (let at = 0; at < fields; at++) {
    await until(app, `const field = document.querySelectorAll(arguments[0])[arguments[1]]; field.focus(); return document.activeElement === field`, [selector, at], `passphrase field ${at + 1}`);
    await typeKeys(app, passphrase);
    await until(app, `return document.querySelectorAll(arguments[0])[arguments[1]].value === arguments[2]`, [selector, at, passphrase], `passphrase field ${at + 1} filled`);
  }
  await press(app, "OK", ".st-prompt");
}

export const toastIs = (app, text, timeoutMs = 30000) =>
  until(app, `return document.querySelector(".ws-toast")?.textContent.trim() === arguments[0]`, [text], `the toast "${text}"`, timeoutMs);

/**
 * Starts noting each toast the page shows from now on (what was noted before is dropped): a toast stays 3 s, and
 * on a loaded machine one look at the page can take longer, so that a toast may come and go between two looks.
 */
export const noteToasts = (app) =>
  app.session.executeScript(
    `window.__toastsNoted = [];
     if (!window.__toastObserver) {
       const note = () => {
         const text = document.querySelector(".ws-toast")?.textContent.trim();
         if (text && window.__toastsNoted.at(-1) !== text) window.__toastsNoted.push(text);
       };
       window.__toastObserver = new MutationObserver(note);
       window.__toastObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
     }`,
    [],
  );

/** Waits until the page has shown the toast since noteToasts, even if it is gone again. */
export const toastNoted = (app, text, timeoutMs = 30000) =>
  until(app, `return (window.__toastsNoted ?? []).includes(arguments[0])`, [text], `the toast "${text}"`, timeoutMs);

/** Screenshots in the light and the dark theme, each saved by `save(theme)`; the light theme is restored. */
export async function inBothThemes(app, save) {
  for (const theme of ["light", "dark"]) {
    await app.session.executeScript(`document.documentElement.setAttribute("data-theme", arguments[0])`, [theme]);
    await new Promise((r) => setTimeout(r, 300));
    await save(theme);
  }
  await app.session.executeScript(`document.documentElement.setAttribute("data-theme", "light")`, []);
}
