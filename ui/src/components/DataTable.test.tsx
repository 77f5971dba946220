import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { DataTable, sortRows, type ColumnDef } from './DataTable';

interface Row {
  id: string;
  n: string | null;
  name?: string;
}

const rows: Row[] = [
  { id: 'a', n: '9', name: 'beta' },
  { id: 'b', n: '10', name: 'Alpha' },
  { id: 'c', n: null, name: 'alpha' },
];

const columns: ColumnDef<Row>[] = [
  { key: 'n', label: 'Number', width: 120, sortable: true },
  { key: 'name', label: 'Name', width: 160, sortable: true, render: (r) => `<${r.name}>` },
  { key: '_x', label: 'Extra', width: 100, minWidth: 80 },
];

function ids() {
  return screen.getAllByRole('row').slice(1).map((r) => r.getAttribute('data-id') ?? within(r).getAllByRole('cell')[1].textContent);
}

describe('sortRows', () => {
  it('sorts by the text form: empty first, "10" before "9"; desc reverses', () => {
    expect(sortRows(rows, 'n', 'asc').map((r) => r.id)).toEqual(['c', 'b', 'a']);
    expect(sortRows(rows, 'n', 'desc').map((r) => r.id)).toEqual(['a', 'b', 'c']);
  });

  // [case, values in the given order, the order of ascending sort]
  it.each([
    ['amounts as numbers', [21984.03, 2208.69, 150, 1e6], [150, 2208.69, 21984.03, 1e6]],
    ['negative and fractional', [-5, 0.5, -0.25, 0], [-5, -0.25, 0, 0.5]],
    ['no amount first', [300, null, 20], [null, 20, 300]],
  ])('sorts %s', (_name, values, ascending) => {
    const list = values.map((amount, i) => ({ id: String(i), amount }));
    expect(sortRows(list, 'amount', 'asc').map((r) => r.amount)).toEqual(ascending);
    expect(sortRows(list, 'amount', 'desc').map((r) => r.amount)).toEqual([...ascending].reverse());
  });

  it('keeps the given order for equal values, no key, and keys naming no field', () => {
    const same = [{ id: '1', v: 'x' }, { id: '2', v: 'x' }, { id: '3', v: 'x' }];
    expect(sortRows(same, 'v', 'desc').map((r) => r.id)).toEqual(['1', '2', '3']);
    expect(sortRows(rows, null, 'asc')).toEqual(rows);
    expect(sortRows(rows, '_x', 'asc')).toEqual(rows);
  });

  it('does not change the screen list and ignores case like the locale does', () => {
    const copy = rows.slice();
    const sorted = sortRows(rows, 'name', 'asc').map((r) => r.name?.toLowerCase());
    expect(sorted).toEqual(['alpha', 'alpha', 'beta']);
    expect(rows).toEqual(copy);
  });
});

describe('DataTable', () => {
  it('sorts asc, desc, asc on three header clicks, by the raw field not the rendering', () => {
    render(<DataTable data={rows} columns={columns} getRowKey={(r) => r.id} />);
    expect(ids()).toEqual(['<beta>', '<Alpha>', '<alpha>']);
    const header = screen.getByRole('button', { name: /Number/ });
    fireEvent.click(header);
    expect(ids()).toEqual(['<alpha>', '<Alpha>', '<beta>']);
    fireEvent.click(header);
    expect(ids()).toEqual(['<beta>', '<Alpha>', '<alpha>']);
    fireEvent.click(header);
    expect(ids()).toEqual(['<alpha>', '<Alpha>', '<beta>']);
  });

  it('shows "No data" across all columns, also while sorted', () => {
    render(<DataTable data={[]} columns={columns} getRowKey={(r) => r.id} />);
    fireEvent.click(screen.getByRole('button', { name: /Name/ }));
    const cell = screen.getByText('No data');
    expect(cell.getAttribute('colspan')).toBe('3');
  });

  it('calls onRowClick with the row', () => {
    const click = vi.fn();
    render(<DataTable data={rows} columns={columns} getRowKey={(r) => r.id} onRowClick={click} />);
    fireEvent.click(screen.getByText('<Alpha>'));
    expect(click).toHaveBeenCalledWith(rows[1]);
  });

  it('resizes by dragging down to the minimum width, without sorting; the last column has no handle', () => {
    const { container } = render(<DataTable data={rows} columns={columns} getRowKey={(r) => r.id} />);
    const handles = container.querySelectorAll('[data-slot="column-resize-handle"]');
    expect(handles).toHaveLength(2);
    const cols = () => Array.from(container.querySelectorAll('col')).map((c) => c.style.width);
    fireEvent.mouseDown(handles[0], { clientX: 200 });
    fireEvent.mouseMove(window, { clientX: 230 });
    expect(cols()[0]).toBe('150px');
    fireEvent.mouseMove(window, { clientX: -500 });
    expect(cols()[0]).toBe('60px');
    fireEvent.mouseUp(window);
    fireEvent.click(handles[0]);
    expect(ids()).toEqual(['<beta>', '<Alpha>', '<alpha>']);
    expect(cols()[1]).toBe('160px');
  });

  it('keeps its columns when the screen passes new ones', () => {
    const { rerender } = render(<DataTable data={rows} columns={columns} getRowKey={(r) => r.id} />);
    rerender(<DataTable data={rows} columns={[{ ...columns[0], label: 'Renamed' }, ...columns.slice(1)]} getRowKey={(r) => r.id} />);
    expect(screen.queryByText('Renamed')).toBeNull();
    expect(screen.getByText('Number')).toBeTruthy();
  });
});
