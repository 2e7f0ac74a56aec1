// Renders a copilot message as display elements: text nodes only, built from the blocks and inline pieces of
// markdown-blocks.ts, so nothing in an answer is ever taken as markup; only safe targets become links.
import { memo, useMemo, useRef, type ReactNode } from "react";
import { parseGrowingMessage, parseInline, type Block, type ListBlock, type ParsedMessage } from "./markdown-blocks";
import "./copilot-markdown.css";

/** The inline pieces of a text as React children: plain text stays a string, the rest become elements. */
function inline(text: string): ReactNode {
  const pieces = parseInline(text);
  if (pieces.length === 1 && pieces[0].kind === "text") return pieces[0].text;
  return pieces.map((piece, index) => {
    switch (piece.kind) {
      case "code":
        return <code key={index}>{piece.text}</code>;
      case "strongEmphasis":
        return (
          <strong key={index}>
            <em>{piece.text}</em>
          </strong>
        );
      case "strong":
        return <strong key={index}>{piece.text}</strong>;
      case "emphasis":
        return <em key={index}>{piece.text}</em>;
      case "link":
        return piece.external ? (
          <a key={index} href={piece.href} target="_blank" rel="noopener noreferrer">
            {piece.label}
          </a>
        ) : (
          <a key={index} href={piece.href}>
            {piece.label}
          </a>
        );
      default:
        return piece.text;
    }
  });
}

function List({ list }: { list: ListBlock }) {
  const items = list.items.map((item, index) => (
    <li key={index}>
      {inline(item.text)}
      {item.lists.map((nested, nestedIndex) => (
        <List key={nestedIndex} list={nested} />
      ))}
    </li>
  ));
  return list.ordered ? <ol>{items}</ol> : <ul>{items}</ul>;
}

function renderBlock(block: Block, key: number): ReactNode {
  switch (block.kind) {
    case "code":
      return (
        <pre key={key} className="cp-code">
          <code>{block.text}</code>
        </pre>
      );
    case "details":
      return (
        <details key={key} className="cp-details-block">
          <summary className="cp-details-summary">
            {inline(block.summary)}
          </summary>
          <div className="cp-details-body">{block.body.map(renderBlock)}</div>
        </details>
      );
    case "rule":
      return <hr key={key} className="cp-rule" />;
    case "heading": {
      const Heading = `h${block.level}` as "h2";
      return (
        <Heading key={key}>
          {inline(block.text)}
        </Heading>
      );
    }
    case "list":
      return <List key={key} list={block} />;
    case "quote":
      return <blockquote key={key}>{block.body.map(renderBlock)}</blockquote>;
    case "table":
      return (
        <div key={key} className="cp-table-scroll" role="region" aria-label="Scrollable response table" tabIndex={0}>
          <table>
            <thead>
              <tr>
                {block.header.map((cell, index) => (
                  <th key={index} scope="col">
                    {inline(cell)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, rowIndex) => (
                <tr key={rowIndex}>
                  {row.map((cell, index) => (
                    <td key={index}>
                      {inline(cell)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "paragraph":
      return (
        <p key={key}>
          {inline(block.text)}
        </p>
      );
  }
}

/** One block, drawn again only when it is a new block (a settled block of a growing message stays the same object). */
const BlockView = memo(function BlockView({ block }: { block: Block }) {
  return renderBlock(block, 0);
});

/**
 * One user or assistant message. While an answer streams in, only the blocks that can still change are read and
 * drawn again; the settled ones before them are kept.
 */
export const CopilotMarkdown = memo(function CopilotMarkdown({ children }: { children?: unknown }) {
  const parsed = useRef<ParsedMessage | null>(null);
  const blocks = useMemo(() => (parsed.current = parseGrowingMessage(children, parsed.current)).blocks, [children]);
  return (
    <div className="cp-markdown">
      {blocks.map((block, index) => (
        <BlockView key={index} block={block} />
      ))}
    </div>
  );
});
