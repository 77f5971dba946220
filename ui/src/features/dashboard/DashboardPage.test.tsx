import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { useUpdateDealStage } from '@/hooks/commands';
import { answers, callsOf, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { useWorkspaceStore } from '@/lib/stores';
import { ActivityFeed, activityDetailText } from '@/components/ActivityFeed';
import { DashboardPage, PipelineRows, countActiveDeals, dealCountText } from './DashboardPage';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

beforeEach(() => {
  resetFakeBridge();
  useWorkspaceStore.setState({ activeWorkspaceId: 'w', activeWorkspaceName: 'W' });
});

const row = (stage: string, count: number) => ({ stage, count, total_amount: 0 });

describe('dashboard', () => {
  it.each([
    ['only the deal board\'s open stages', ['lead', 'qualified', 'meeting', 'proposal'], 1200],
    ['closed deals of either vocabulary', ['won', 'lost', 'closed_won', 'closed_lost'], 0],
    ['leads and opportunities, open or not', ['new_lead', 'qualification', 'opportunity_open', 'negotiation'], 0],
    ['a mix', ['lead', 'won', 'lost', 'closed_won', 'closed_lost', 'opportunity_open', 'proposal', 'new_lead'], 600],
  ])('counts as active deals %s', (_, stages, active) => {
    expect(countActiveDeals(stages.map((s) => row(s, 300)))).toBe(active);
  });

  it('counts no active deals without a summary', () => {
    expect(countActiveDeals(undefined)).toBe(0);
  });

  it.each([
    [0, '0 deals'],
    [1, '1 deal'],
    [2, '2 deals'],
    [11, '11 deals'],
    [21, '21 deals'],
  ])('tells %i deals as %j', (count, text) => {
    expect(dealCountText(count)).toBe(text);
  });

  it('shows four pipeline rows, 0 for stages without a summary row, or "No deals yet"', () => {
    const { rerender } = render(<PipelineRows summary={[
      { stage: 'qualified', count: 2, total_amount: 1500 }, { stage: 'meeting', count: 1, total_amount: 500 },
      { stage: 'won', count: 9, total_amount: 9 }, { stage: 'opportunity_open', count: 4, total_amount: 40 },
    ]} />);
    const items = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(items).toEqual(['Lead0 deals $0.00', 'Qualified2 deals $1,500.00', 'Meeting1 deal $500.00', 'Proposal0 deals $0.00']);
    rerender(<PipelineRows summary={[]} />);
    expect(screen.getByText('No deals yet')).toBeTruthy();
  });

  it('fills the counters from the lists and counts, past a page of 500, and shows 0 for a failed read', async () => {
    answers.set('list_contacts', [{ id: '1' }, { id: '2' }]);
    answers.set('get_pipeline_summary', [row('lead', 400), row('closed_won', 7), row('meeting', 250), row('opportunity_open', 5)]);
    answers.set('count_tasks', 612);
    answers.set('list_activities', []);
    const { wrapper: Wrapper } = withQueryClient();
    render(<Wrapper><DashboardPage /></Wrapper>);
    const value = (label: string) =>
      within(document.querySelector(`[data-counter="${label}"]`) as HTMLElement).getByText(/^\d+$/).textContent;
    await waitFor(() => expect(value('Active Deals')).toBe('650'));
    // The counter is the sum of the pipeline card's rows.
    expect(screen.getAllByRole('listitem').map((li) => li.firstChild?.nextSibling?.textContent?.split(' ')[0]))
      .toEqual(['400', '0', '250', '0']);
    await waitFor(() => expect(value('Open Tasks')).toBe('612'));
    expect([value('Contacts'), value('Companies')]).toEqual(['2', '0']);
    expect(callsOf('count_tasks')).toEqual([{ status: 'todo', workspaceId: 'w' }]);
    expect(callsOf('get_pipeline_summary')).toEqual([{ workspaceId: 'w' }]);
  });
});

describe('activity feed', () => {
  it.each([
    ['{"from":"lead","to":"won"}', ' from Lead to Won'],
    ['{"from":"negotiation","to":"closed_won"}', ' from Negotiation / Review to Closed Won'],
    ['{"from":"lead","to":"opportunity"}', ' from Lead to opportunity'],
    ['{"reason":"Price"}', ''],
    ['{"from":"","to":"won"}', ''],
    ['not json', ''],
    [null, ''],
  ])('details %j give %j', (details, text) => {
    expect(activityDetailText(details)).toBe(text);
  });

  it('lists rows with labels, names and details, and "No activity yet" when the read fails', async () => {
    answers.set('list_activities', [
      { id: '1', action: 'stage_changed', entity_type: 'deal', entity_id: 'd', entity_name: 'Big', details: '{"from":"lead","to":"won"}', user_id: 'u', created_at: '2020-01-01 00:00:00' },
      { id: '2', action: 'converted', entity_type: 'deal', entity_id: 'd', entity_name: null, details: null, user_id: 'u', created_at: '2020-01-01 00:00:00' },
      { id: '3', action: 'closed_won', entity_type: 'deal', entity_id: 'd', entity_name: 'Opp', details: '{"from":"proposal","to":"closed_won"}', user_id: 'u', created_at: '2020-01-01 00:00:00' },
    ]);
    const first = withQueryClient();
    const { unmount } = render(<first.wrapper><ActivityFeed limit={10} /></first.wrapper>);
    await screen.findByText('Stage changed');
    const texts = screen.getAllByRole('listitem').map((li) => li.querySelector('p')?.textContent);
    expect(texts).toEqual([
      'Stage changed deal Big from Lead to Won',
      'Converted deal',
      'Closed won deal Opp from Proposal / Pricing to Closed Won',
    ]);
    unmount();
    answers.set('list_activities', () => Promise.reject('no such table'));
    const second = withQueryClient();
    render(<second.wrapper><ActivityFeed /></second.wrapper>);
    await waitFor(() => expect(screen.getByText('No activity yet')).toBeTruthy());
  });

  it('isolates each word of a record name, so a direction mark in one name cannot turn round the next', async () => {
    answers.set('list_activities', [
      { id: '1', action: 'created', entity_type: 'contact', entity_id: 'c', entity_name: 'Evil\u202E Spoof exe.png', details: null, user_id: 'u', created_at: '2020-01-01 00:00:00' },
    ]);
    const { wrapper: Wrapper } = withQueryClient();
    render(<Wrapper><ActivityFeed /></Wrapper>);
    await screen.findByText('Created');
    expect([...document.querySelectorAll('li bdi')].map((b) => b.textContent)).toEqual(['Evil\u202E', 'Spoof', 'exe.png']);
  });

  it('shows the row of a write made while it is on screen', async () => {
    const rows = [{ id: '1', action: 'created', entity_type: 'deal', entity_id: 'd', entity_name: 'Big', details: null, user_id: 'u', created_at: '2020-01-01 00:00:00' }];
    answers.set('list_activities', () => rows.slice());
    const { wrapper: Wrapper } = withQueryClient();
    render(<Wrapper><ActivityFeed entityType="deal" entityId="d" /></Wrapper>);
    await screen.findByText('Created');
    answers.set('update_deal_stage', () => {
      rows.unshift({ ...rows[0], id: '2', action: 'updated' });
      return { id: 'd' };
    });
    const move = renderHook(() => useUpdateDealStage(), { wrapper: Wrapper });
    await act(() => move.result.current.mutateAsync({ id: 'd', newStage: 'won' }));
    await screen.findByText('Updated');
    expect(callsOf('list_activities')).toEqual([
      { entityType: 'deal', entityId: 'd', limit: 50, offset: 0 },
      { entityType: 'deal', entityId: 'd', limit: 50, offset: 0 },
    ]);
  });
});
