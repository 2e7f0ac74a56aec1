import { describe, expect, it } from "vitest";
import { draftPlainText, draftWordCount, EditHistory } from "./edit-history";

describe("the edit history", () => {
  it("undoes and redoes in turn, drops what was undone past, and does nothing at either end", () => {
    const h = new EditHistory("a");
    expect(h.undo()).toBeNull();
    for (const s of ["b", "c", "d"]) expect(h.capture(s)).toBe(true);
    expect(h.capture("d")).toBe(false);
    expect([h.undo(), h.undo(), h.undo(), h.undo()]).toEqual(["c", "b", "a", null]);
    expect(h.redo()).toBe("b");
    h.capture("x");
    expect(h.redo()).toBeNull();
    expect([h.undo(), h.undo()]).toEqual(["b", "a"]);
  });

  it.each([
    ["count", { snapshots: 3, characters: 1_000 }, ["aa", "bb", "cc", "dd"], { snapshots: 3, characters: 6 }],
    ["size", { snapshots: 100, characters: 10 }, ["aaaa", "bbbb", "cccc"], { snapshots: 2, characters: 8 }],
    ["size, keeping the current one", { snapshots: 100, characters: 10 }, ["x".repeat(50)], { snapshots: 1, characters: 50 }],
  ])("stays within its %s, dropping the oldest", (_, limits, states, size) => {
    const h = new EditHistory("", limits);
    for (const s of states) h.capture(s);
    expect(h.size).toEqual(size);
    expect(h.current).toBe(states[states.length - 1]);
  });

  it.each([
    ["", 0],
    ["<p>One</p><p>word</p>", 2],
    ["<p>a&nbsp;b &amp; c</p>", 4],
    ["<p>  </p><br>", 0],
    ["a<b>c", 2],
    ["a<b", 1],
    ["x < y and <i>z</i>", 2],
    ["1 <2 >3", 2],
    ["&nbsp;&nbsp;a&nbsp;b", 2],
    ["&amp;nbsp; &nbsp", 2],
    ["a&nb<i>sp;b", 2],
    ["\u00a0a\u2003b\u3000c\ufeff", 3],
    ["a\u200bb", 1],
    ["<p title='>'>one</p>", 1],
  ])("counts the words of %j as %i", (html, words) => {
    expect(draftWordCount(html)).toBe(words);
  });

  it("counts as many words as splitting the plain text at white space does, for texts of tags, entities and spaces", () => {
    const pieces = ["<p>", "</p>", "<b", ">", "<", "&nbsp;", "&amp;", "&nb", "sp;", "&lt;", " ", "\n", "\u00a0", "\u2009", "word", "x"];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let round = 0; round < 2000; round++) {
      const html = Array.from({ length: next() % 24 }, () => pieces[next() % pieces.length]).join("");
      const text = draftPlainText(html);
      expect({ html, words: draftWordCount(html) }).toEqual({ html, words: text ? text.split(/\s+/).length : 0 });
    }
  });
});
