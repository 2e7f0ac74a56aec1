// Small steps on the page of the real window: wait for a script to answer something, press a button by its
// name, fill a React field, read the text of an element; press keys and type as the keyboard does, read what
// the focused element shows of its focus, and collect the page's console errors.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Runs `script` until it answers something truthy; answers that. */
export async function until(app, script, args = [], what = script, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await app.session.executeScript(script, args);
    if (last) return last;
    await sleep(100);
  }
  // What the page says at that moment (its notices and alerts) goes into the failure, to tell why.
  const notices = await app.session
    .executeScript(`return [...document.querySelectorAll('[role="alert"], [role="status"]')].map((e) => e.textContent.trim()).filter(Boolean)`, [])
    .catch(() => null);
  throw new Error(`timed out waiting for: ${what} (last: ${JSON.stringify(last)}; notices: ${JSON.stringify(notices)})`);
}

export const bodyHas = (app, text) => until(app, "return document.body.innerText.includes(arguments[0])", [text], `the text "${text}"`);

/** Clicks the first enabled button (inside `within`, a CSS selector) whose accessible label or text is `name`. */
export async function press(app, name, within = "body") {
  await until(
    app,
    `const [name, within] = arguments;
     const scope = document.querySelector(within);
     const button = scope && [...scope.querySelectorAll("button, [role=button]")].find(
       (b) => !b.disabled && (b.getAttribute("aria-label") === name || b.textContent.trim() === name));
     if (!button) return false;
     button.click();
     return true;`,
    [name, within],
    `a button "${name}" in ${within}`,
  );
}

/** Clicks the element that the CSS selector finds as the user would: through the driver, with a real pointer. */
export async function clickElement(app, selector) {
  const element = await app.session.findElement("css selector", selector);
  await app.session.elementClick(Object.values(element)[0]);
}

// Sets the field the way typing does for React (the native setter, then an input event) unless it holds the
// value already; answers whether it held it, or null while there is no such field.
const SET_FIELD = `const [selector, value] = arguments;
  const field = document.querySelector(selector);
  if (!field) return null;
  if (field.value === value) return true;
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(field, value);
  field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  return false;`;

/**
 * Fills a field and makes sure it keeps the value: a field that the page drew anew or reset after the input
 * (a dialog opened again, a form given its first values late) is set again, until it has held the value on
 * two looks in a row.
 */
export async function fill(app, selector, value, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let held = 0;
  while (Date.now() < deadline) {
    const answer = await app.session.executeScript(SET_FIELD, [selector, value]);
    held = answer === true ? held + 1 : 0;
    if (held >= 2) return;
    await sleep(answer === null ? 100 : 150);
  }
  throw new Error(`timed out filling the field ${selector} with ${JSON.stringify(value)}`);
}

/** The trimmed texts of the elements that match `selector`. */
export const textsOf = (app, selector) =>
  app.session.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, [selector]);

// WebDriver's codes of the keys the tests press by name.
export const KEY = {
  Control: "\uE009",
  Shift: "\uE008",
  Escape: "\uE00C",
  Backspace: "\uE003",
  Enter: "\uE007",
  Space: "\uE00D",
  Tab: "\uE004",
  PageUp: "\uE00E",
  End: "\uE010",
  Home: "\uE011",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
};

/** Presses the keys together (each a name of KEY or one character), then lets them go in reverse order. */
export async function pressKeys(app, ...names) {
  const values = names.map((n) => KEY[n] ?? n);
  await app.session.performActions([
    {
      type: "key",
      id: "keyboard",
      actions: [...values.map((value) => ({ type: "keyDown", value })), ...[...values].reverse().map((value) => ({ type: "keyUp", value }))],
    },
  ]);
}

/** Types the text into whatever has the focus, one key press for each character. */
export async function typeKeys(app, text) {
  await app.session.performActions([
    { type: "key", id: "keyboard", actions: [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) },
  ]);
}

/**
 * Presses Tab (or Shift+Tab with `back`) until the focused element matches the CSS selector (and has the
 * trimmed text `text`, when given), at most `limit` times; answers how many presses it took.
 */
export async function tabTo(app, selector, { text = null, back = false, limit = 40 } = {}) {
  const reached = `const [selector, text] = arguments;
    const e = document.activeElement;
    return !!e?.matches(selector) && (text === null || e.textContent.trim() === text);`;
  for (let presses = 0; presses <= limit; presses += 1) {
    if (await app.session.executeScript(reached, [selector, text])) return presses;
    await (back ? pressKeys(app, "Shift", "Tab") : pressKeys(app, "Tab"));
  }
  const at = await app.session.executeScript(`const e = document.activeElement; return e && (e.getAttribute("aria-label") || e.outerHTML.slice(0, 120));`, []);
  throw new Error(`${limit} presses of ${back ? "Shift+Tab" : "Tab"} did not reach ${selector}${text === null ? "" : ` "${text}"`} (the focus is on ${at})`);
}

/** The focused element's name and the outline and shadow it is drawn with; `shown` when either draws something. */
export const focusRing = (app) =>
  app.session.executeScript(
    `const e = document.activeElement;
     if (!e || e === document.body) return { name: null, shown: false };
     const style = getComputedStyle(e);
     const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
     const shadow = style.boxShadow !== "none" && style.boxShadow !== "";
     return {
       name: e.getAttribute("aria-label") || e.textContent.trim().slice(0, 60) || e.tagName,
       outline: outline ? style.outlineStyle + " " + style.outlineWidth + " " + style.outlineColor : "none",
       boxShadow: style.boxShadow,
       focusVisible: e.matches(":focus-visible"),
       shown: outline || shadow,
     };`,
    [],
  );

/** From now on, every console.error call and uncaught error of the page is kept for consoleErrors(). */
export const recordConsoleErrors = (app) =>
  app.session.executeScript(
    `window.__consoleErrors = [];
     const original = console.error.bind(console);
     console.error = (...parts) => { window.__consoleErrors.push(parts.map(String).join(" ")); original(...parts); };
     window.addEventListener("error", (e) => window.__consoleErrors.push(String(e.message)));
     window.addEventListener("unhandledrejection", (e) => window.__consoleErrors.push("unhandled rejection: " + String(e.reason?.message ?? e.reason)));`,
    [],
  );

export const consoleErrors = (app) => app.session.executeScript(`return window.__consoleErrors ?? null;`, []);
