import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { DataTable, type ColumnDef } from './DataTable';
import { LongText } from './LongText';

interface Row {
  id: string;
  name: string | null;
}

const columns: ColumnDef<Row>[] = [{ key: 'name', label: 'Name', width: 120 }];
const LONG = 'x'.repeat(10_000);

describe('DataTable cells and rows', () => {
  it('a long value breaks and stops after a few lines, its whole text in the title', () => {
    render(<DataTable data={[{ id: 'a', name: LONG }]} columns={columns} getRowKey={(r) => r.id} />);
    const text = screen.getByTitle(LONG);
    expect(text.textContent).toBe(LONG);
    expect(text.className).toContain('line-clamp-3');
    expect(text.className).toContain('wrap-anywhere');
  });

  it('a cell\'s text, its own or a render\'s, takes its direction from itself alone', () => {
    const rendered: ColumnDef<Row>[] = [...columns, { key: 'shown', label: 'Shown', width: 120, render: (r) => `${r.name}!` }];
    const { container } = render(<DataTable data={[{ id: 'a', name: 'Evil \u202Egnp.exe' }]} columns={rendered} getRowKey={(r) => r.id} />);
    const cells = [...container.querySelectorAll('tbody td')].map((td) => td.firstElementChild?.getAttribute('dir'));
    expect(cells).toEqual(['auto', 'auto']);
  });

  it('a text of several parts isolates each part, the whole in its title', () => {
    const { container } = render(<LongText text={['Evil \u202Egnp.exe', 'مريم']} />);
    const text = container.firstElementChild!;
    expect(text.getAttribute('dir')).toBe('auto');
    expect(text.getAttribute('title')).toBe('Evil \u202Egnp.exe مريم');
    expect([...text.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual(['Evil \u202Egnp.exe', 'مريم']);
  });

  it('an absent value shows nothing, with no empty title', () => {
    const { container } = render(<DataTable data={[{ id: 'a', name: null }]} columns={columns} getRowKey={(r) => r.id} />);
    expect(container.querySelector('tbody td')?.innerHTML).toBe('');
  });

  it('rows carry the screen\'s data attributes; the screen may name the empty table', () => {
    const { rerender, container } = render(
      <DataTable data={[{ id: 'a', name: 'Ann' }]} columns={columns} getRowKey={(r) => r.id} rowAttributes={(r) => ({ 'data-person': r.id })} />,
    );
    expect(container.querySelector('tr[data-person="a"]')?.textContent).toBe('Ann');
    rerender(<DataTable data={[]} columns={columns} getRowKey={(r) => r.id} empty="No people" />);
    expect(screen.getByText('No people').getAttribute('colspan')).toBe('1');
  });
});
