import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { matterStore } from "../../../lib/matter";
import { removeFakeHost, type FakeRepository, type HostCall } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { ClientDirectory } from "./ClientDirectory";

afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
});

const client = (id: string, name: string, extra: Record<string, string> = {}) => ({ id, name, email: "", phone: "", company: "", address: "", createdAt: "2026-01-01 00:00:00", ...extra });
const seed = (...clients: ReturnType<typeof client>[]) => (repo: FakeRepository) => {
  repo.clients.push(...clients);
  Object.assign(repo.matters[0], { clientId: clients[0]?.id ?? null, court: "Saket District Court" });
};
const mount = async (clients: ReturnType<typeof client>[], options: Parameters<typeof mountMatterPanel>[2] = {}, more: (repo: FakeRepository) => void = () => {}) => {
  const mounted = await mountMatterPanel(<ClientDirectory />, (repo) => {
    seed(...clients)(repo);
    more(repo);
  }, options);
  if (clients.length) await screen.findByRole("list", { name: "Clients" });
  return mounted;
};
// The dialog leaves the page at once, but the page stops being inert only when its effects are cleaned up.
const dialogClosed = () =>
  waitFor(() => {
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelector("[inert]")).toBeNull();
  });
const cards = () => within(screen.getByRole("list", { name: "Clients" })).getAllByRole("button");
const payloads = (repo: FakeRepository, type: string) => repo.commands.map((c) => c.envelope.payload as Record<string, any>).filter((p) => p.type === type);
const csvFile = (text: string, name = "clients.csv") => new File([text], name, { type: "text/csv" });

async function chooseFile(file: File) {
  fireEvent.click(screen.getByRole("button", { name: "Import CSV" }));
  fireEvent.change(screen.getByLabelText("Client CSV file"), { target: { files: [file] } });
}

describe("ClientDirectory", () => {
  it("lists the clients with initials, company and linked count, and profiles the first with its contacts and matters", async () => {
    await mount([
      client("client-a", "Asha Rao", { company: "Rao Textiles", email: "asha@rao.in", phone: "+91 98100 12345", address: "12 Mall Road\nDelhi" }),
      client("client-b", "Bina", { email: "bina@x.in?cc=all", phone: "call 98" }),
    ]);
    expect(cards().map((c) => c.textContent)).toEqual(["ARAsha RaoRao Textiles1", "BBina"]);
    expect(cards()[0].getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByLabelText("1 linked matters")).toBeTruthy();
    const profile = screen.getByRole("region", { name: "Client profile" });
    expect(within(profile).getByRole("link", { name: "asha@rao.in" }).getAttribute("href")).toBe("mailto:asha@rao.in");
    expect(within(profile).getByRole("link", { name: "+91 98100 12345" }).getAttribute("href")).toBe("tel:+919810012345");
    expect(within(profile).getByText("Address")).toBeTruthy();
    expect(within(profile).getByRole("heading", { name: "Linked Cases & Active Matters (1)" })).toBeTruthy();
    const row = within(profile).getByRole("button", { name: /Recovery suit/ });
    expect(row.textContent).toContain("Saket District Court · Civil");
    expect(row.querySelector(".cd-pill--active")?.textContent).toBe("Active");

    fireEvent.click(cards()[1]);
    expect(within(profile).queryAllByRole("link")).toEqual([]);
    expect(within(profile).getByText("bina@x.in?cc=all")).toBeTruthy();
    expect(within(profile).getByText("No active case matters linked to this client. Open a new case to link it.")).toBeTruthy();
  });

  it("searches name, company and e-mail as typed, blanks included", async () => {
    await mount([client("client-a", "Asha", { company: "Rao Textiles" }), client("client-b", "Bina", { email: "b@mehta.in" })]);
    const search = screen.getByLabelText("Search clients");
    fireEvent.change(search, { target: { value: "TEXTILES" } });
    expect(cards().map((c) => c.textContent)).toEqual(["AAshaRao Textiles1"]);
    fireEvent.change(search, { target: { value: "mehta" } });
    expect(cards()[0].getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(search, { target: { value: " Textiles" } });
    expect(cards()).toHaveLength(1);
    fireEvent.change(search, { target: { value: " Asha" } });
    expect(screen.getByText("No clients found.")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "No Client Selected" })).toBeTruthy();
  });

  it("shows the loading state, then the error with a way to try again", async () => {
    let hold: (() => void) | null = null;
    let failed = false;
    const gate = (call: HostCall) => {
      const query = (call.args as any)?.envelope?.query;
      if (query?.type !== "clientList") return;
      if (!failed) {
        failed = true;
        return new Promise<void>((resolve) => (hold = resolve));
      }
    };
    const { repo } = await mount([], { gate }, (r) => {
      r.clients.push(client("client-a", "Asha"));
    });
    expect(screen.getByRole("status").textContent).toBe("Loading clients...");
    repo.failNext("execute_repository_query", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    await act(async () => hold!());
    expect((await screen.findByRole("alert")).textContent).toContain("Clients could not be loaded: The local repository operation failed");
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(cards().map((c) => c.textContent)).toEqual(["AAsha"]));
  });

  it("adds a client in a modal dialog: focus in, Tab wraps, the page inert, Escape closes and focus returns", async () => {
    const { repo, toast } = await mount([]);
    expect(screen.getByText("No clients found.")).toBeTruthy();
    const opener = screen.getByRole("button", { name: "Add Client" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Add New Client Profile" });
    const name = within(dialog).getByLabelText("Client Name *");
    expect(document.activeElement).toBe(name);
    expect(opener.closest("[inert]")).not.toBeNull();
    const close = within(dialog).getByRole("button", { name: "Close Add New Client Profile" });
    close.focus();
    fireEvent.keyDown(close, { key: "Tab" });
    expect(document.activeElement).toBe(name);
    fireEvent.keyDown(name, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(opener.closest("[inert]")).toBeNull();

    fireEvent.click(opener);
    fireEvent.submit(screen.getByRole("dialog").querySelector("form")!);
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Client name is required");
    expect(toast()).toEqual({ message: "Client name is required", type: "error" });
    fireEvent.change(screen.getByLabelText("Client Name *"), { target: { value: "Ravi Kumar" } });
    fireEvent.change(screen.getByLabelText("Email Address"), { target: { value: "ravi@x.in" } });
    fireEvent.submit(screen.getByRole("dialog").querySelector("form")!);
    await dialogClosed();
    expect(payloads(repo, "clientCreate")).toMatchObject([{ name: "Ravi Kumar", email: "ravi@x.in", phone: "", company: "", address: "" }]);
    expect(cards()[0].getAttribute("aria-pressed")).toBe("true");
    expect(toast()).toEqual({ message: 'Client "Ravi Kumar" added', type: "success" });
  });

  it("edits the selected client and applies the affected matters; a refused save keeps the editor open", async () => {
    const { repo, toast } = await mount([client("client-a", "Asha")]);
    fireEvent.click(screen.getByRole("button", { name: "Edit Profile" }));
    const field = screen.getByLabelText("Client Name *") as HTMLInputElement;
    expect(field.value).toBe("Asha");
    fireEvent.change(field, { target: { value: "Asha Rao" } });
    repo.failNext("clientUpdate", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(toast()).toEqual({ message: "Failed to update client", type: "error" }));
    expect(screen.getByRole("alert").textContent).toBe("Failed to update client");
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await dialogClosed();
    expect(matterStore.getState().matters[0]).toMatchObject({ clientName: "Asha Rao", revision: 1 });
    expect(screen.getByRole("heading", { level: 2, name: "Asha Rao" })).toBeTruthy();
  });

  it("deletes after confirming and selects the first remaining client; a failure keeps the dialog", async () => {
    const { repo } = await mount([client("client-a", "Asha"), client("client-b", "Bina")]);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog", { name: "Delete client?" });
    expect(dialog.textContent).toContain("Are you sure you want to delete client “Asha”? This will disconnect them from all cases.");
    repo.failNext("clientDelete", { code: "NOT_FOUND", entity: "client" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete Client" }));
    expect(await within(dialog).findByRole("alert")).toHaveProperty("textContent", "Failed to delete client");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete Client" }));
    await dialogClosed();
    expect(cards().map((c) => [c.textContent, c.getAttribute("aria-pressed")])).toEqual([["BBina", "true"]]);
    expect(matterStore.getState().matters[0]).toMatchObject({ clientId: null, clientName: "" });
  });

  it("imports the rows of a CSV file with the guessed mapping, counting while it runs", async () => {
    let release: (() => void) | null = null;
    let creates = 0;
    const gate = (call: HostCall) => {
      if ((call.args as any)?.envelope?.payload?.type === "clientCreate" && ++creates === 2) return new Promise<void>((r) => (release = r));
    };
    const { repo, toast } = await mount([], { gate });
    await chooseFile(csvFile("\uFEFFFull Name,Email ID,Mobile,Firm\r\nAsha Rao,asha@rao.in,98100,Rao & Co\r\n\r\n,no-name@x.in,,\r\n\"Mehta, Bina\",b@x.in,,\r\nRavi,,,"));
    const dialog = await screen.findByRole("dialog", { name: "Import clients from CSV" });
    expect(await within(dialog).findByText("Selected: clients.csv (4 rows detected)")).toBeTruthy();
    expect((within(dialog).getByLabelText("Client Name (Required)") as HTMLSelectElement).value).toBe("0");
    expect((within(dialog).getByLabelText("Company Name") as HTMLSelectElement).value).toBe("-1");
    expect(within(within(dialog).getByLabelText("Phone Number")).getAllByRole("option").map((o) => o.textContent)).toEqual([
      "-- Ignore Field --", "Column 1: Full Name", "Column 2: Email ID", "Column 3: Mobile", "Column 4: Firm",
    ]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Perform Import" }));
    await waitFor(() => expect(within(dialog).getByRole("status").textContent).toBe("Imported 1 of 3"));
    expect(within(dialog).getByRole("button", { name: "Importing..." })).toHaveProperty("disabled", true);
    await act(async () => release!());
    await dialogClosed();
    expect(toast()).toEqual({ message: "Imported 3 clients successfully!", type: "success" });
    expect(payloads(repo, "clientCreate").map((p) => [p.name, p.email, p.phone, p.company])).toEqual([
      ["Asha Rao", "asha@rao.in", "98100", ""],
      ["Mehta, Bina", "b@x.in", "", ""],
      ["Ravi", "", "", ""],
    ]);
  });

  it("stops at the first failed client and says how many were added", async () => {
    let creates = 0;
    const { repo, toast } = await mount([], {
      gate: (call) => {
        if ((call.args as any)?.envelope?.payload?.type === "clientCreate" && ++creates === 2) repo.failNext("clientCreate", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
      },
    });
    await chooseFile(csvFile("Name\nA\nB\nC\n"));
    fireEvent.click(await screen.findByRole("button", { name: "Perform Import" }));
    const dialog = screen.getByRole("dialog");
    expect(await within(dialog).findByRole("alert")).toHaveProperty("textContent", "Failed to import clients: 1 of 3 added");
    expect(toast()).toEqual({ message: "Failed to import clients: 1 of 3 added", type: "error" });
    expect(payloads(repo, "clientCreate").map((p) => p.name)).toEqual(["A", "B"]);
    expect(repo.clients.map((c) => c.name)).toEqual(["A"]);
  });

  it.each([
    ["over 5 MB", () => csvFile(`Name\n${"x".repeat(5 * 1024 * 1024)}`), "The CSV file is too large (limit 5 MB)"],
    ["over 5,000 rows", () => csvFile(`Name\n${Array.from({ length: 5001 }, (_, i) => `C${i}`).join("\n")}`), "The CSV file has more than 5,000 rows"],
  ])("refuses a file %s before any client is added", async (_name, file, message) => {
    const { repo } = await mount([]);
    await chooseFile(file());
    expect(await within(screen.getByRole("dialog")).findByRole("alert")).toHaveProperty("textContent", message);
    expect(screen.getByLabelText("Client CSV file")).toBeTruthy();
    expect(payloads(repo, "clientCreate")).toEqual([]);
  });

  it.each([
    ["a header row only", "Name,Email\n", "No rows to import", null],
    ["no name cells", "Name,Email\n,a@x.in\n", null, "Imported 0 clients successfully!"],
  ])("imports %s", async (_name, text, message, success) => {
    const { toast } = await mount([]);
    await chooseFile(csvFile(text));
    fireEvent.click(await screen.findByRole("button", { name: "Perform Import" }));
    if (message) expect(await screen.findByRole("alert")).toHaveProperty("textContent", message);
    else await waitFor(() => expect(toast()).toEqual({ message: success, type: "success" }));
  });

  it("opens a linked matter in the overview and starts a new one for the client through the wizard", async () => {
    const { repo, toast } = await mount([client("client-a", "Asha")]);
    const views: string[] = [];
    const listen = (e: Event) => views.push((e as CustomEvent).detail);
    window.addEventListener("ombra-set-view", listen);
    fireEvent.click(screen.getByRole("button", { name: /Recovery suit/ }));
    window.removeEventListener("ombra-set-view", listen);
    expect(views).toEqual(["overview"]);
    expect(toast()).toEqual({ message: "Switched workspace to case: Recovery suit", type: "info" });

    const prompt = vi.spyOn(window, "prompt").mockReturnValueOnce("   ").mockReturnValueOnce(" Arbitration 7/2026 ");
    fireEvent.click(screen.getByRole("button", { name: "Open New Case" }));
    expect(prompt).toHaveBeenCalledWith("Enter matter/case name for Asha:", "New Arbitration Case");
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open New Case" }));
    expect(toast()).toEqual({ message: "Created matter pre-linked to Asha", type: "success" });
    const wizard = await screen.findByRole("dialog", { name: "New Matter" });
    fireEvent.submit(wizard.querySelector("form")!);
    await waitFor(() => expect(payloads(repo, "clientLinkMatter")).toHaveLength(1));
    const created = payloads(repo, "matterCreate")[0];
    expect(created).toMatchObject({ name: "Arbitration 7/2026", clientName: "Asha", category: "General", status: "Active" });
    expect(payloads(repo, "clientLinkMatter")[0]).toEqual({ type: "clientLinkMatter", matterId: created.id, clientId: "client-a" });
  });

  it("is worked by keyboard: every control is a native button, field or link in reading order", async () => {
    await mount([client("client-a", "Asha", { email: "a@x.in" })]);
    const focusable = [...document.querySelectorAll<HTMLElement>("button, input, select, textarea, a[href]")].map(
      (el) => el.getAttribute("aria-label") || (el as HTMLInputElement).placeholder || el.textContent?.trim(),
    );
    expect(focusable).toEqual(["Import CSV", "Add Client", "Search by name, company, email...", "AAsha1", "Edit Profile", "Delete", "a@x.in", "Open New Case", expect.stringContaining("Recovery suit")]);
  });
});
