import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { answers, callsOf, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import type { Deal } from '@/lib/types';
import { LeadsPage } from './LeadsPage';
import { NewLeadSheet } from './NewLeadSheet';
import { EditDealDialog, EditLeadDialog, EditOpportunityDialog } from './EditDealDialog';
import { OpportunityDetailPage } from './OpportunityDetailPage';
import { BasicStageBadge, StageBadge } from './StageBadge';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

function lead(id: string, stage: string, extra: Partial<Deal> = {}): Deal {
  return {
    id,
    name: `Lead ${id}`,
    stage,
    amount: null,
    currency: 'USD',
    close_date: null,
    company_id: null,
    contact_id: null,
    description: null,
    probability: null,
    created_at: '2026-01-01 10:00:00',
    pipeline_type: 'lead',
    sub_status: null,
    source: null,
    owner_id: null,
    loss_reason: null,
    deal_manager_id: null,
    onboarding_status: null,
    company_name: null,
    contact_name: null,
    owner_name: null,
    ...extra,
  };
}

function renderWithClient(ui: React.ReactNode) {
  const { wrapper: Wrapper } = withQueryClient();
  return render(
    <Wrapper>
      <MemoryRouter>{ui}</MemoryRouter>
    </Wrapper>,
  );
}

const column = (name: string) => screen.getByRole('region', { name });
const card = (name: string) => screen.getByRole('article', { name });

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: 's1', user: { id: 'u1', username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: 'w1', activeWorkspaceName: 'W' });
});

describe('stage badges in the tables', () => {
  it.each([
    ['qualified', 'Qualified', 'Qualified'],
    ['proposal', 'Proposal', 'Proposal / Pricing'],
    ['closed_won', 'Closed Won', 'Closed Won'],
    ['opportunity_open', 'Opportunity Open', 'Opportunity Open'],
    ['lost', 'Lost', 'Lost'],
    ['someone_elses_word', 'someone_elses_word', 'someone_elses_word'],
  ])('%j reads %j on the deals table and %j on the others', (stage, basic, eleven) => {
    const { container, rerender } = render(<BasicStageBadge stage={stage} />);
    expect(container.textContent).toBe(basic);
    rerender(<StageBadge stage={stage} />);
    expect(container.textContent).toBe(eleven);
  });
});

describe('lead board', () => {
  it('moves a card with the keyboard and puts it back when the move fails', async () => {
    let stored = [lead('a', 'new_lead')];
    answers.set('list_deals', () => stored);
    let fail = true;
    answers.set('update_deal_stage', (args: Record<string, unknown>) => {
      if (fail) throw 'database is locked';
      stored = [{ ...stored[0], stage: String(args.newStage) }];
      return stored[0];
    });
    renderWithClient(<LeadsPage />);
    await within(await waitFor(() => column('New Lead'))).findByRole('article', { name: 'Lead a' });

    // Space lifts, the arrow aims at the next column, space drops.
    fireEvent.keyDown(card('Lead a'), { key: ' ' });
    fireEvent.keyDown(card('Lead a'), { key: 'ArrowRight' });
    fireEvent.keyDown(card('Lead a'), { key: ' ' });
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    expect(within(column('New Lead')).getByRole('article', { name: 'Lead a' })).toBeTruthy();
    expect(within(column('Qualification')).queryByRole('article')).toBeNull();
    expect(callsOf('update_deal_stage')).toEqual([{ id: 'a', newStage: 'qualification', userId: 'u1' }]);

    fail = false;
    fireEvent.keyDown(card('Lead a'), { key: ' ' });
    fireEvent.keyDown(card('Lead a'), { key: 'ArrowRight' });
    fireEvent.keyDown(card('Lead a'), { key: 'Enter' });
    await waitFor(() => expect(within(column('Qualification')).getByRole('article', { name: 'Lead a' })).toBeTruthy());
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('sends nothing for a drop on its own column, an escaped lift or a foreign drag', async () => {
    answers.set('list_deals', [lead('a', 'qualification')]);
    renderWithClient(<LeadsPage />);
    await within(await waitFor(() => column('Qualification'))).findByRole('article', { name: 'Lead a' });

    fireEvent.keyDown(card('Lead a'), { key: ' ' });
    fireEvent.keyDown(card('Lead a'), { key: ' ' });
    fireEvent.keyDown(card('Lead a'), { key: ' ' });
    fireEvent.keyDown(card('Lead a'), { key: 'ArrowLeft' });
    fireEvent.keyDown(card('Lead a'), { key: 'Escape' });

    const dataTransfer = { types: ['text/plain'], getData: () => '', dropEffect: 'none' };
    fireEvent.dragOver(column('New Lead'), { dataTransfer });
    fireEvent.drop(column('New Lead'), { dataTransfer });

    const own = { types: ['leadid'], getData: (k: string) => (k === 'leadId' ? 'a' : ''), dropEffect: 'none' };
    fireEvent.drop(column('Qualification'), { dataTransfer: own });

    // Only this last drop reaches the native side.
    fireEvent.drop(column('Lead Conversion'), { dataTransfer: own });
    await waitFor(() => expect(callsOf('update_deal_stage')).toHaveLength(1));
    expect(callsOf('update_deal_stage')).toEqual([{ id: 'a', newStage: 'lead_conversion', userId: 'u1' }]);
  });
});

describe('new lead panel', () => {
  it('keeps the contact and company it made when a later step fails, and links them on the next press', async () => {
    answers.set('create_contact', (a: Record<string, unknown>) => ({ id: 'ct1', ...(a.data as object) }));
    answers.set('create_company', { id: 'co1', name: 'Acme' });
    let dealFails = true;
    answers.set('create_deal', (a: Record<string, unknown>) => {
      if (dealFails) throw 'FOREIGN KEY constraint failed';
      return { ...lead('d1', 'new_lead'), ...(a.data as object) };
    });
    const onOpenChange = vi.fn();
    renderWithClient(<NewLeadSheet open onOpenChange={onOpenChange} />);

    fireEvent.change(screen.getByLabelText('Lead Name *'), { target: { value: 'Website inquiry' } });
    fireEvent.change(screen.getByLabelText('First Name'), { target: { value: 'Ann' } });
    fireEvent.change(screen.getByLabelText('Company Name'), { target: { value: 'Acme' } });
    fireEvent.click(screen.getByRole('switch', { name: 'Create Company' }));
    fireEvent.click(screen.getByRole('button', { name: 'Create Lead' }));

    expect((await screen.findByRole('alert')).textContent).toBe('FOREIGN KEY constraint failed');
    expect((screen.getByLabelText('Lead Name *') as HTMLInputElement).value).toBe('Website inquiry');
    expect(onOpenChange).not.toHaveBeenCalled();

    dealFails = false;
    fireEvent.click(screen.getByRole('button', { name: 'Create Lead' }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(callsOf('create_contact')).toHaveLength(1);
    expect(callsOf('create_company')).toHaveLength(1);
    const sent = callsOf('create_deal').map((a) => a.data);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual({
      name: 'Website inquiry',
      stage: 'new_lead',
      pipeline_type: 'lead',
      source: 'inbound',
      description: null,
      contact_id: 'ct1',
      company_id: 'co1',
    });
    expect((screen.getByLabelText('Lead Name *') as HTMLInputElement).value).toBe('');
  });

  it('makes no contact without a name and forgets the company when its name is cleared', async () => {
    answers.set('create_deal', (a: Record<string, unknown>) => ({ ...lead('d1', 'new_lead'), ...(a.data as object) }));
    renderWithClient(<NewLeadSheet open onOpenChange={() => {}} />);
    fireEvent.change(screen.getByLabelText('Lead Name *'), { target: { value: 'L' } });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.c' } });
    fireEvent.change(screen.getByLabelText('Company Name'), { target: { value: 'Acme' } });
    fireEvent.click(screen.getByRole('switch', { name: 'Create Company' }));
    fireEvent.change(screen.getByLabelText('Company Name'), { target: { value: '' } });
    expect(screen.queryByRole('switch', { name: 'Create Company' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Create Lead' }));
    await waitFor(() => expect(callsOf('create_deal')).toHaveLength(1));
    expect(callsOf('create_contact')).toEqual([]);
    expect(callsOf('create_company')).toEqual([]);
    expect(callsOf('create_deal')[0].data).toMatchObject({ contact_id: null, company_id: null });
  });
});

describe('edit opportunity dialog', () => {
  it('refuses a probability that is not a whole percent and stays open with the error of a failed save', async () => {
    answers.set('update_deal', () => {
      throw 'database is locked';
    });
    const opp = lead('o1', 'proposal', { pipeline_type: 'opportunity', amount: 10, loss_reason: 'timing', company_id: 'co1' });
    const onOpenChange = vi.fn();
    renderWithClient(<EditOpportunityDialog deal={opp} open onOpenChange={onOpenChange} />);
    const probability = screen.getByLabelText('Probability (%)') as HTMLInputElement;
    const save = screen.getByRole('button', { name: 'Save Changes' }) as HTMLButtonElement;
    for (const bad of ['50.5', '101', '-1', '1e1']) {
      fireEvent.change(probability, { target: { value: bad } });
      expect([bad, probability.getAttribute('aria-invalid'), save.disabled]).toEqual([bad, 'true', true]);
    }
    fireEvent.change(probability, { target: { value: '60' } });
    fireEvent.change(screen.getByLabelText('Amount'), { target: { value: '' } });
    fireEvent.click(save);
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(probability.value).toBe('60');
    expect(callsOf('update_deal')).toHaveLength(1);
    expect(callsOf('update_deal')[0].data).toMatchObject({
      probability: 60,
      amount: null,
      pipeline_type: 'opportunity',
      loss_reason: 'timing',
      company_id: 'co1',
      stage: 'proposal',
    });
  });
});

describe('opportunity stage stepper', () => {
  function showOpportunity(deal: Deal) {
    answers.set('get_deal', deal);
    answers.set('list_activities', []);
    answers.set('update_deal', (a: { data: Partial<Deal> }) => ({ ...deal, ...a.data }));
    answers.set('update_deal_stage', (a: { newStage: string }) => ({ ...deal, stage: a.newStage }));
    const { wrapper: Wrapper } = withQueryClient();
    render(
      <Wrapper>
        <MemoryRouter initialEntries={[`/opportunities/${deal.id}`]}>
          <Routes><Route path="/opportunities/:id" element={<OpportunityDetailPage />} /></Routes>
        </MemoryRouter>
      </Wrapper>,
    );
  }

  it.each([
    ['an open opportunity moves its stage only', { pipeline_type: 'opportunity', stage: 'proposal' }, 'update_deal_stage'],
    ['a lost one stays an opportunity and moves its stage', { pipeline_type: 'opportunity', stage: 'closed_lost' }, 'update_deal_stage'],
    ['a won one (a deal now) becomes an opportunity again', { pipeline_type: 'deal', stage: 'closed_won' }, 'update_deal'],
  ])('%s', async (_name, fields, command) => {
    showOpportunity(lead('o1', fields.stage, { pipeline_type: fields.pipeline_type, amount: 5, source: 'referral' }));
    const stepper = await screen.findByRole('navigation', { name: 'Stages' });
    const first = within(stepper).getAllByRole('button')[0];
    fireEvent.click(first);
    await waitFor(() => expect(callsOf(command)).toHaveLength(1));
    if (command === 'update_deal') {
      expect(callsOf('update_deal')[0].data).toMatchObject({ pipeline_type: 'opportunity', amount: 5, source: 'referral' });
      expect(callsOf('update_deal_stage')).toEqual([]);
    } else {
      expect(callsOf('update_deal')).toEqual([]);
    }
  });
});

describe('edit dialogs of leads and deals', () => {
  const stored = lead('d1', 'qualified', {
    amount: 10, close_date: '2026-03-04', probability: 40, description: 'kept', source: 'referral',
  });
  it.each([
    {
      name: 'lead',
      ui: <EditLeadDialog lead={stored} open onOpenChange={() => undefined} />,
      shown: ['Name', 'Stage', 'Source', 'Description'],
      change: ['Description', 'new words'] as const,
      sent: { description: 'new words', amount: 10, close_date: '2026-03-04', probability: 40, source: 'referral' },
    },
    {
      name: 'deal',
      ui: <EditDealDialog deal={stored} open onOpenChange={() => undefined} />,
      shown: ['Name', 'Stage', 'Amount', 'Close Date'],
      change: ['Amount', '5'] as const,
      sent: { amount: 5, close_date: '2026-03-04', probability: 40, description: 'kept', source: 'referral' },
    },
  ])('the $name dialog shows its own fields and sends the others back as stored', async ({ ui, shown, change, sent }) => {
    answers.set('update_deal', (a: { data: unknown }) => a.data);
    renderWithClient(ui);
    const labels = ['Name', 'Stage', 'Source', 'Amount', 'Close Date', 'Probability (%)', 'Description'];
    expect(labels.filter((l) => screen.queryByLabelText(l) !== null)).toEqual(shown);
    fireEvent.change(screen.getByLabelText(change[0]), { target: { value: change[1] } });
    fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
    await waitFor(() => expect(callsOf('update_deal')).toHaveLength(1));
    expect(callsOf('update_deal')[0].data).toMatchObject({ name: 'Lead d1', stage: 'qualified', ...sent });
  });
});
