import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

const notApproved = "Workspace access has not been approved for this application session";

// Asks the X server's window of the application to close, as a window manager's close button does.
const sendCloseRequest = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
window = int(sys.argv[1], 16)
event = Event()
event.xclient.type = 33
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
`;

function applicationWindowId() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const line = tree.split("\n").find((l) => /"Tessaron": \(/.test(l));
  assert.ok(line, `no application window among:\n${tree}`);
  return line.trim().split(/\s+/)[0];
}

function mapState(windowId) {
  const info = execFileSync("xwininfo", ["-id", windowId], { encoding: "utf8" });
  return /Map State: (\w+)/.exec(info)[1];
}

async function waitFor(predicate, what) {
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    if (predicate()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

describe("workspace approval over the bridge", () => {
  let app;
  let home;
  let documents;
  before(async () => {
    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-home-")));
    documents = path.join(home, "Documents");
    // A workspace under an older default name, with a file in it.
    mkdirSync(path.join(documents, "Tarn Workspace"), { recursive: true });
    writeFileSync(path.join(documents, "Tarn Workspace", "brief.txt"), "kept");
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
  });
  after(async () => {
    await app?.stop();
  });

  it("refuses a folder that the page only names", async () => {
    const named = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-named-")));
    assert.deepEqual(await app.invoke("allow_workspace_path", { path: named }), { ok: false, error: notApproved });
    assert.deepEqual(await app.invoke("allow_workspace_path", { path: `${named}/../x` }), {
      ok: false,
      error: "Path traversal detected: '..' sequences are not allowed",
    });
  });

  it("takes over the older folder as the default workspace and approves it", async () => {
    const workspace = path.join(documents, "Tessaron Workspace");
    assert.deepEqual(await app.invoke("get_default_workspace", {}), { ok: true, value: workspace });
    assert.equal(readFileSync(path.join(workspace, "brief.txt"), "utf8"), "kept");
    assert.equal(existsSync(path.join(documents, "Tarn Workspace")), false);
    // The default folder passes, however it is written.
    assert.deepEqual(await app.invoke("allow_workspace_path", { path: `${workspace}/` }), { ok: true, value: workspace });
    // The host remembers the approval in its data folder for the next start.
    const list = JSON.parse(readFileSync(path.join(home, "data", "com.ombra.ai.pro", "approved-workspaces.json"), "utf8"));
    assert.deepEqual(list.folders, [workspace]);
  });

  it("keeps the window and the application on a close request", async () => {
    // With a tray icon on screen the window is hidden; this display has no status-notifier host, so
    // the window is minimised instead (without a window manager that leaves it on screen).
    const id = applicationWindowId();
    assert.equal(mapState(id), "IsViewable");
    execFileSync("python3", ["-c", sendCloseRequest, id]);
    await new Promise((r) => setTimeout(r, 500));
    assert.notEqual(mapState(id), "", "the window still exists");
    // The page and the window's approval live on.
    const workspace = path.join(documents, "Tessaron Workspace");
    assert.deepEqual(await app.invoke("allow_workspace_path", { path: workspace }), { ok: true, value: workspace });
  });
});
