import { describe, expect, it } from "vitest";
import { createResearchWorkflowRepository, createResearchWorkflowService } from "./workflow-repository";
import { activeWorkflowIdOf, nextTaskStatus, templateTaskId, templateTasks, workflowTemplates } from "./workflow-templates";

describe("workflow templates", () => {
  it("holds the two templates in order with six tasks each", () => {
    expect(workflowTemplates.map((t) => [t.id, t.name, t.tasks.map((task) => task.id).join(" ")])).toEqual([
      ["criminal-bail-trial", "Criminal Defense (Bail & Trial)", "crim-1 crim-2 crim-3 crim-4 crim-5 crim-6"],
      ["commercial-contract", "Commercial Contract Dispute", "comm-1 comm-2 comm-3 comm-4 comm-5 comm-6"],
    ]);
  });

  it.each([
    ["crim-1", "m-42", "crim-1:m-42"],
    ["comm-6", "matter-3f2a", "comm-6:matter-3f2a"],
  ])("the task id of %s in %s is %s", (catalogueId, matterId, id) => {
    expect(templateTaskId(catalogueId, matterId)).toBe(id);
  });

  it.each([
    ["criminal-bail-trial", "m-1", 6, "crim-1:m-1"],
    ["commercial-contract", "m-2", 6, "comm-1:m-2"],
    ["no-such-template", "m-1", 0, undefined],
    [null, "m-1", 0, undefined],
  ])("choosing %s for %s gives %i pending tasks, the first active", (templateId, matterId, count, firstId) => {
    const tasks = templateTasks(templateId, matterId);
    expect(tasks).toHaveLength(count);
    expect(tasks[0]?.id).toBe(firstId);
    expect(tasks.every((t) => t.status === "pending")).toBe(true);
    expect(tasks.map((t) => t.isActive).filter(Boolean)).toHaveLength(count ? 1 : 0);
  });

  it.each([
    [[], null],
    [["crim-1:m-1", "crim-2:m-1", "my-own"], "criminal-bail-trial"],
    [["crim-1", "crim-2"], "criminal-bail-trial"],
    [["comm-3:m-9"], "commercial-contract"],
    [["comm-1", "crim-1"], "criminal-bail-trial"],
    [["my-own", "other"], "custom"],
  ])("tasks %j are the workflow %s", (ids, workflow) => {
    expect(activeWorkflowIdOf(ids.map((id) => ({ id })))).toBe(workflow);
  });

  it.each([
    ["pending", "in-progress"],
    ["in-progress", "completed"],
    ["completed", "pending"],
  ])("%s advances to %s", (from, to) => {
    expect(nextTaskStatus(from)).toBe(to);
  });
});

describe("research workflow service", () => {
  const service = createResearchWorkflowService(
    createResearchWorkflowRepository({ command: () => Promise.reject(new Error("not sent")), list: () => Promise.resolve({ revision: 0, items: [] }), query: () => Promise.reject(new Error("not sent")) }),
  );
  const task = (id: string, title = "t") => ({ id, phase: "p", title, description: "", status: "pending", isActive: false });
  it.each([
    [Array.from({ length: 501 }, (_, i) => task(`t${i}`)), "Workflow task ids must be unique and limited to 500"],
    [[task("a"), task("a")], "Workflow task ids must be unique and limited to 500"],
    [[task("a"), task("b", " ")], "Task id, phase, and title are required"],
  ])("refuses a workflow %#", async (tasks, message) => {
    await expect(service.replaceWorkflow("m-1", tasks)).rejects.toMatchObject({ code: "VALIDATION_ERROR", message });
  });

  it.each([
    [{ id: "n", content: " ", source: "s", citations: [] }, "Research note id, content, and source are required"],
    [{ id: "n", content: "c", source: "s", citations: {} }, "Research note citations must be an array"],
  ])("refuses a note %#", async (note, message) => {
    await expect(service.addResearchNote("m-1", note)).rejects.toMatchObject({ message });
  });
});
