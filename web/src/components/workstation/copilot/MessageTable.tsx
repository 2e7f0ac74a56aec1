// A table of a copilot message in its scrolling region. A table of more than a screenful of rows scrolls inside a
// box of bounded height with its header held at the top, and past VIRTUAL_ROWS rows only the rows in view (and a
// few around them) are drawn, so that a huge table costs no more to show than a small one.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, type ReactNode, type RefObject } from "react";
import { classes } from "./class-names";

/** Past this many rows the table scrolls in a box of bounded height. */
export const TALL_ROWS = 20;
/** Past this many rows only the rows in view are drawn. */
export const VIRTUAL_ROWS = 200;
const ROW_PX = 29;

interface TableProps {
  header: string[];
  rows: string[][];
  renderCell(text: string): ReactNode;
  className?: string;
}

function Row({ cells, renderCell }: { cells: string[]; renderCell(text: string): ReactNode }) {
  return (
    <tr>
      {cells.map((cell, column) => (
        <td key={column}>{renderCell(cell)}</td>
      ))}
    </tr>
  );
}

function VirtualRows({ rows, renderCell, box }: { rows: string[][]; renderCell(text: string): ReactNode; box: RefObject<HTMLDivElement | null> }) {
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => box.current,
    estimateSize: () => ROW_PX,
    overscan: 12,
    useFlushSync: false,
  });
  const items = virtualizer.getVirtualItems();
  const before = items.length ? items[0].start : 0;
  const after = items.length ? virtualizer.getTotalSize() - items[items.length - 1].end : 0;
  return (
    <>
      {before > 0 && <tr aria-hidden="true" className="cp-table-gap" style={{ height: before }} />}
      {items.map((item) => (
        <tr key={item.index} data-index={item.index} ref={virtualizer.measureElement} aria-rowindex={item.index + 2}>
          {rows[item.index].map((cell, column) => (
            <td key={column}>{renderCell(cell)}</td>
          ))}
        </tr>
      ))}
      {after > 0 && <tr aria-hidden="true" className="cp-table-gap" style={{ height: after }} />}
    </>
  );
}

export function MessageTable({ header, rows, renderCell, className }: TableProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const virtual = rows.length > VIRTUAL_ROWS;
  const tall = rows.length > TALL_ROWS;
  return (
    <div
      ref={box}
      className={classes("cp-table-scroll", tall ? "cp-table-scroll--tall" : undefined, className)}
      role="region"
      aria-label="Scrollable response table"
      tabIndex={0}
    >
      <table className={virtual ? "cp-table--virtual" : undefined} aria-rowcount={virtual ? rows.length + 1 : undefined}>
        <thead>
          <tr aria-rowindex={virtual ? 1 : undefined}>
            {header.map((cell, index) => (
              <th key={index} scope="col">
                {renderCell(cell)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {virtual ? (
            <VirtualRows rows={rows} renderCell={renderCell} box={box} />
          ) : (
            rows.map((cells, index) => <Row key={index} cells={cells} renderCell={renderCell} />)
          )}
        </tbody>
      </table>
    </div>
  );
}
