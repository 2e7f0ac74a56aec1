// Small steps on the page of the real window: wait for a script to answer something, press a button by its
// name, fill a React field, read the text of an element.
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
  throw new Error(`timed out waiting for: ${what} (last: ${JSON.stringify(last)})`);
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

/** Sets a field's value the way typing does for React (the native setter, then an input event). */
export async function fill(app, selector, value) {
  await until(
    app,
    `const [selector, value] = arguments;
     const field = document.querySelector(selector);
     if (!field) return false;
     const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(field, value);
     field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
     return true;`,
    [selector, value],
    `the field ${selector}`,
  );
}

/** The trimmed texts of the elements that match `selector`. */
export const textsOf = (app, selector) =>
  app.session.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, [selector]);
