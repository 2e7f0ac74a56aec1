// Renders the button primitives in the light and the dark theme side by side and saves a screenshot.
// Usage: node scripts/theme-screenshot.mjs [output.png]   (needs /usr/bin/chromium)
import { readFile, mkdir } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";
import { chromium } from "playwright-core";
import { createElement as h } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { Bell, Search, X } from "lucide-react";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const output = resolve(process.argv[2] ?? resolve(web, "../build/screenshots/theme-buttons.png"));

async function stylesheet() {
  const read = (name) => readFile(resolve(web, "src/styles", name), "utf8");
  const theme = (await read("theme.css")).replace(/^@import .*$/gm, "");
  return [theme, await read("shared.css"), await read("primitives.css")].join("\n");
}

async function markup() {
  const vite = await createServer({
    root: web,
    logLevel: "error",
    server: { middlewareMode: true },
    appType: "custom",
    ssr: { external: ["react", "react-dom"] },
  });
  try {
    const { Button, IconButton } = await vite.ssrLoadModule("/src/components/primitives/Button.tsx");
    const row = (...children) => h("div", { className: "row" }, ...children);
    const variants = ["primary", "secondary", "ghost", "danger"];
    const sizes = ["sm", "md", "lg"];
    const panel = h(
      "section",
      { className: "panel ws-clay-card" },
      h("h2", { className: "ws-section-heading" }, "Buttons"),
      ...sizes.map((size) => row(...variants.map((variant) => h(Button, { key: variant, variant, size }, `${variant} ${size}`)))),
      row(...variants.map((variant) => h(Button, { key: variant, variant, disabled: true }, "Disabled"))),
      h("h2", { className: "ws-section-heading" }, "Icon buttons"),
      row(
        ...sizes.map((size) => h(IconButton, { key: size, label: `Search ${size}`, size }, h(Search, { size: 16 }))),
        h(IconButton, { label: "Notifications" }, h(Bell, { size: 16 })),
        h(IconButton, { label: "Close", className: "hovered" }, h(X, { size: 16 })),
      ),
      h("h2", { className: "ws-section-heading" }, "Status"),
      row(
        ...["active", "warning", "danger", "info"].map((s) =>
          h("span", { key: s, className: `ws-status-badge ws-status-badge--${s}` }, s),
        ),
      ),
      row(h("input", { className: "om-input", defaultValue: "Matter 2026-014" })),
    );
    return renderToStaticMarkup(panel);
  } finally {
    await vite.close();
  }
}

const css = await stylesheet();
const body = await markup();
const frame = (theme) => {
  const doc = `<!doctype html><html data-theme="${theme}"><head><style>${css}
body { padding: 22px; overflow: visible; }
.row { display: flex; gap: 10px; align-items: center; margin-bottom: 12px; flex-wrap: wrap; }
.om-icon-button.hovered { background: var(--ws-surface-2); border-color: var(--ws-border-hover); }
h1 { margin: 0 0 14px; font-size: var(--text-xl); }
</style></head><body><h1>${theme} theme</h1>${body}</body></html>`;
  return `<iframe srcdoc="${doc.replace(/&/g, "&amp;").replace(/"/g, "&quot;")}"></iframe>`;
};
const page = `<!doctype html><html><head><style>
html, body { margin: 0; background: #777; }
.pair { display: grid; grid-template-columns: 1fr 1fr; }
iframe { border: 0; width: 640px; height: 520px; }
</style></head><body><div class="pair">${frame("light")}${frame("dark")}</div></body></html>`;

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ],
});
try {
  const tab = await browser.newPage({ viewport: { width: 1280, height: 520 } });
  await tab.setContent(page, { waitUntil: "load" });
  await mkdir(dirname(output), { recursive: true });
  await tab.screenshot({ path: output });
  console.log(`Saved ${output}`);
} finally {
  await browser.close();
}
