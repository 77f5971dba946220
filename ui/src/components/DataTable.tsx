import * as React from 'react';
import { cn } from '@/lib/cn';
import { LongText } from './LongText';

export interface ColumnDef<Row> {
  key: string;
  label: string;
  width: number;
  minWidth?: number;
  sortable?: boolean;
  render?: (row: Row) => React.ReactNode;
}

export type SortDir = 'asc' | 'desc';

const DEFAULT_MIN_WIDTH = 60;

function cellValue(row: unknown, key: string): unknown {
  return (row as Record<string, unknown> | null)?.[key];
}

function cellText(row: unknown, key: string): string {
  const value = cellValue(row, key);
  return value === undefined || value === null ? '' : String(value);
}

const missing = (value: unknown) => value === undefined || value === null || value === '';

/**
 * A sorted copy of rows by each row's value under key; equal rows keep their order. Numbers
 * (amounts, counts) compare as numbers, anything else by its text with the locale's comparison;
 * rows without a value come first in ascending order.
 */
export function sortRows<Row>(rows: readonly Row[], key: string | null, dir: SortDir): Row[] {
  const copy = rows.slice();
  if (key === null) return copy;
  const collator = new Intl.Collator();
  const sign = dir === 'asc' ? 1 : -1;
  const compare = (a: unknown, b: unknown): number => {
    if (missing(a) || missing(b)) return Number(!missing(a)) - Number(!missing(b));
    if (typeof a === 'number' && typeof b === 'number') return a - b;
    return collator.compare(String(a), String(b));
  };
  return copy
    .map((row, index) => ({ row, index, value: cellValue(row, key) }))
    .sort((a, b) => sign * compare(a.value, b.value) || a.index - b.index)
    .map((e) => e.row);
}

export interface DataTableProps<Row> {
  data: readonly Row[];
  columns: ColumnDef<Row>[];
  onRowClick?: (row: Row) => void;
  getRowKey: (row: Row) => string;
  /** Data attributes of a row ("data-invoice": id), for the screen's own styles and tests. */
  rowAttributes?: (row: Row) => Record<`data-${string}`, string>;
  /** Shown across the columns while there are no rows; "No data" unless given. */
  empty?: React.ReactNode;
}

/** A cell's own text: at most three lines, the whole value in its title. */
function CellText({ text }: { text: string }) {
  if (text === '') return null;
  return <LongText text={text} lines={3} />;
}

/** A column's content for a row; a plain text, its own or a render's, is shown as a cell's text. */
function cellContent<Row>(column: ColumnDef<Row>, row: Row): React.ReactNode {
  const shown = column.render ? column.render(row) : cellText(row, column.key);
  return typeof shown === 'string' ? <CellText text={shown} /> : shown;
}

export function DataTable<Row>({ data, columns, onRowClick, getRowKey, rowAttributes, empty }: DataTableProps<Row>) {
  // Widths start from the screen's columns and are never taken over again.
  const [cols, setCols] = React.useState(() => columns.map((c) => ({ ...c })));
  const [sortKey, setSortKey] = React.useState<string | null>(null);
  const [sortDir, setSortDir] = React.useState<SortDir>('asc');

  const rows = React.useMemo(() => sortRows(data, sortKey, sortDir), [data, sortKey, sortDir]);
  const totalWidth = cols.reduce((sum, c) => sum + c.width, 0);

  const clickHeader = (key: string) => {
    if (sortKey === key) setSortDir((d) => (d === 'asc' ? 'desc' : 'asc'));
    else {
      setSortKey(key);
      setSortDir('asc');
    }
  };

  const startResize = (index: number, event: React.MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const startX = event.clientX;
    const startWidth = cols[index].width;
    const min = cols[index].minWidth ?? DEFAULT_MIN_WIDTH;
    const body = document.body;
    const before = { cursor: body.style.cursor, userSelect: body.style.userSelect };
    body.style.cursor = 'col-resize';
    body.style.userSelect = 'none';
    const move = (e: MouseEvent) => {
      const width = Math.max(min, startWidth + (e.clientX - startX));
      setCols((list) => list.map((c, i) => (i === index ? { ...c, width } : c)));
    };
    const up = () => {
      body.style.cursor = before.cursor;
      body.style.userSelect = before.userSelect;
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  return (
    <div data-slot="data-table" className="w-full overflow-x-auto rounded-md border bg-background">
      <table className="w-full table-fixed text-sm" style={{ minWidth: totalWidth }}>
        <colgroup>
          {cols.map((c) => (
            <col key={c.key} style={{ width: c.width }} />
          ))}
        </colgroup>
        <thead className="border-b bg-muted/40">
          <tr>
            {cols.map((c, i) => {
              const active = sortKey === c.key;
              return (
                <th
                  key={c.key}
                  className="relative h-10 px-3 text-left align-middle font-medium"
                  style={{ minWidth: c.minWidth ?? DEFAULT_MIN_WIDTH }}
                  aria-sort={active ? (sortDir === 'asc' ? 'ascending' : 'descending') : undefined}
                >
                  {c.sortable ? (
                    <button
                      type="button"
                      className="inline-flex items-center gap-1 cursor-pointer"
                      onClick={() => clickHeader(c.key)}
                    >
                      {c.label}
                      <span className="inline-flex flex-col text-[8px] leading-[8px]" aria-hidden>
                        <span className={active && sortDir === 'asc' ? 'opacity-100' : 'opacity-30'}>▲</span>
                        <span className={active && sortDir === 'desc' ? 'opacity-100' : 'opacity-30'}>▼</span>
                      </span>
                    </button>
                  ) : (
                    c.label
                  )}
                  {i < cols.length - 1 && (
                    <span
                      data-slot="column-resize-handle"
                      onMouseDown={(e) => startResize(i, e)}
                      onClick={(e) => e.stopPropagation()}
                      className="absolute top-0 -right-[5px] z-10 flex h-full w-[10px] cursor-col-resize justify-center"
                    >
                      <span className="h-full w-px bg-border" />
                    </span>
                  )}
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={cols.length} className="h-16 text-center text-muted-foreground">
                {empty ?? 'No data'}
              </td>
            </tr>
          ) : (
            rows.map((row) => (
              <tr
                {...rowAttributes?.(row)}
                key={getRowKey(row)}
                onClick={onRowClick ? () => onRowClick(row) : undefined}
                className={cn('border-b last:border-0', onRowClick && 'cursor-pointer hover:bg-muted/50')}
              >
                {cols.map((c) => (
                  <td key={c.key} className="overflow-hidden px-3 py-2 align-top wrap-anywhere">
                    {cellContent(c, row)}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}
