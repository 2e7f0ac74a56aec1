import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { Button, IconButton } from "./Button";

afterEach(cleanup);

describe("button primitives", () => {
  it.each([
    [{}, "om-button om-button--secondary om-button--md", "button"],
    [{ variant: "danger" as const, size: "sm" as const, className: "wide", type: "submit" as const }, "om-button om-button--danger om-button--sm wide", "submit"],
  ])("Button %j", (props, classes, type) => {
    render(<Button {...props}>Save</Button>);
    const button = screen.getByRole("button", { name: "Save" });
    expect(button.className).toBe(classes);
    expect(button.getAttribute("type")).toBe(type);
  });

  it.each([
    [{ label: "Close" }, "om-icon-button om-icon-button--md", "Close"],
    [{ label: "Close", title: "Close the pane", size: "lg" as const, className: "x" }, "om-icon-button om-icon-button--lg x", "Close the pane"],
  ])("IconButton %j", (props, classes, title) => {
    render(<IconButton {...props} />);
    const button = screen.getByRole("button", { name: "Close" });
    expect(button.className).toBe(classes);
    expect(button.getAttribute("title")).toBe(title);
    expect(button.getAttribute("type")).toBe("button");
  });
});
