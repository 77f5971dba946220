import { useState, type ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { answers, callsOf, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import type { Deal } from '@/lib/types';
import { TooltipProvider } from '@/components/ui';
import { NewLeadSheet } from '@/features/pipeline/NewLeadSheet';
import { NewOpportunitySheet } from '@/features/pipeline/NewOpportunitySheet';
import { NewDealDialog } from '@/features/pipeline/NewDealDialog';
import { EditDealDialog, EditLeadDialog, EditOpportunityDialog } from '@/features/pipeline/EditDealDialog';
import { NotesPage } from '@/features/notes/NotesPage';
import { CalendarPage } from '@/features/calendar/CalendarPage';
import { ProductsPage } from '@/features/products/ProductsPage';
import { NewInvoiceDialog } from '@/features/invoices/NewInvoiceDialog';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

// The close question of the shared dialog and sheet, over the boxes that take typing: a close
// that would lose typing asks; an untouched box and a finished save close at once.

const stored: Deal = {
  id: 'd1', name: 'Stored name', stage: 'qualified', amount: 10, currency: 'USD', close_date: null,
  company_id: null, contact_id: null, description: null, probability: null, created_at: '2026-01-01 10:00:00',
  pipeline_type: 'lead', sub_status: null, source: null, owner_id: null, loss_reason: null,
  deal_manager_id: null, onboarding_status: null, company_name: null, contact_name: null, owner_name: null,
};

/** A page-like host that opens a box from a button, as the screens do. */
function Host({ box }: { box: (open: boolean, onOpenChange: (open: boolean) => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>Open the box</button>
      {box(open, setOpen)}
    </>
  );
}

interface BoxCase {
  name: string;
  ui: ReactNode;
  /** The button that opens the box. */
  opener: string;
  /** The field typed in, by its label. */
  field: string;
  /** The submit button; absent where a save needs more than one field. */
  submit?: string;
}

const hosted = (box: (open: boolean, onOpenChange: (open: boolean) => void) => ReactNode) => <Host box={box} />;

const cases: BoxCase[] = [
  { name: 'New Lead', ui: hosted((o, c) => <NewLeadSheet open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Lead Name *', submit: 'Create Lead' },
  { name: 'New Opportunity', ui: hosted((o, c) => <NewOpportunitySheet open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Name *', submit: 'Create Opportunity' },
  { name: 'New Deal', ui: hosted((o, c) => <NewDealDialog open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Name *', submit: 'Create Deal' },
  { name: 'Edit Lead', ui: hosted((o, c) => <EditLeadDialog lead={stored} open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Description', submit: 'Save Changes' },
  { name: 'Edit Opportunity', ui: hosted((o, c) => <EditOpportunityDialog deal={stored} open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Name', submit: 'Save Changes' },
  { name: 'Edit Deal', ui: hosted((o, c) => <EditDealDialog deal={stored} open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Name', submit: 'Save Changes' },
  { name: 'New Note', ui: <NotesPage />, opener: 'Add Note', field: 'Content' },
  { name: 'New Event', ui: <CalendarPage />, opener: 'Add Event', field: 'Title *', submit: 'Create Event' },
  { name: 'Add Product', ui: <ProductsPage />, opener: 'Add Product', field: 'Name *', submit: 'Add' },
  { name: 'New Invoice', ui: hosted((o, c) => <NewInvoiceDialog open={o} onOpenChange={c} />), opener: 'Open the box', field: 'Notes' },
];

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: 's1', user: { id: 'u1', username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: 'w1', activeWorkspaceName: 'W' });
  for (const list of ['list_deals', 'list_companies', 'list_contacts', 'list_notes', 'list_events', 'list_products']) answers.set(list, []);
  answers.set('get_google_auth_status', { connected: false });
  answers.set('get_next_invoice_number', 'INV-0001');
  answers.set('create_deal', (a: { data: Partial<Deal> }) => ({ ...stored, id: 'new', ...a.data }));
  answers.set('update_deal', (a: { data: Partial<Deal> }) => ({ ...stored, ...a.data }));
  answers.set('create_event', (a: { data: object }) => ({ id: 'e1', ...a.data }));
  answers.set('create_product', (a: { data: object }) => ({ id: 'p1', ...a.data }));
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement | HTMLTextAreaElement;
const question = () => screen.queryByRole('alertdialog', { name: 'Discard changes?' });
const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
const closed = (label: string) => waitFor(() => expect(screen.queryByLabelText(label)).toBeNull());

async function open(c: BoxCase) {
  fireEvent.click(screen.getByText(c.opener, { selector: 'button' }));
  return (await screen.findByLabelText(c.field)) as HTMLInputElement | HTMLTextAreaElement;
}

describe('a box with unsaved typing', () => {
  it.each(cases)('$name asks before a close loses the typing, and an untouched or saved one closes at once', async (c) => {
    const { wrapper: Wrapper } = withQueryClient();
    render(<Wrapper><TooltipProvider><MemoryRouter>{c.ui}</MemoryRouter></TooltipProvider></Wrapper>);

    // Untouched: Escape closes without a question.
    const openedWith = (await open(c)).value;
    escape();
    await closed(c.field);
    expect(question()).toBeNull();

    // Half typed: Escape asks; keeping leaves the typing as it was, in the field.
    fireEvent.change(await open(c), { target: { value: 'half typed' } });
    escape();
    await waitFor(() => expect(question()).not.toBeNull());
    fireEvent.click(screen.getByText('Keep Editing', { selector: 'button' }));
    await waitFor(() => expect(question()).toBeNull());
    expect(field(c.field).value).toBe('half typed');

    // Escape twice, the second before the question has taken the keyboard: the box itself gets
    // it, and it answers as the question's own Escape does, so no question is left standing.
    act(() => {
      escape();
      escape();
    });
    await waitFor(() => expect(question()).toBeNull());
    expect(field(c.field).value).toBe('half typed');

    // Discarded, it closes, and the next opening starts as this one did.
    escape();
    await waitFor(() => expect(question()).not.toBeNull());
    fireEvent.click(screen.getByText('Discard', { selector: 'button' }));
    await closed(c.field);
    expect((await open(c)).value).toBe(openedWith);
    escape();
    await closed(c.field);

    // A finished save closes without asking.
    if (!c.submit) return;
    fireEvent.change(await open(c), { target: { value: 'typed and saved' } });
    fireEvent.click(screen.getByText(c.submit, { selector: 'button' }));
    await closed(c.field);
    expect(question()).toBeNull();
    const sent = [...callsOf('create_deal'), ...callsOf('update_deal'), ...callsOf('create_event'), ...callsOf('create_product')];
    expect(sent).toHaveLength(1);
    expect(JSON.stringify(sent[0])).toContain('typed and saved');
  });
});
