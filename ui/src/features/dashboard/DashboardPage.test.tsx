import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import { answers, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { useWorkspaceStore } from '@/lib/stores';
import type { Deal } from '@/lib/types';
import { ActivityFeed, activityDetailText } from '@/components/ActivityFeed';
import { DashboardPage, PipelineRows, countActiveDeals } from './DashboardPage';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

beforeEach(() => {
  resetFakeBridge();
  useWorkspaceStore.setState({ activeWorkspaceId: 'w', activeWorkspaceName: 'W' });
});

const deal = (stage: string) => ({ id: stage, stage }) as Deal;

describe('dashboard', () => {
  it('counts active deals without closed ones of either vocabulary', () => {
    const stages = ['lead', 'won', 'lost', 'closed_won', 'closed_lost', 'opportunity_open', 'proposal', 'new_lead'];
    expect(countActiveDeals(stages.map(deal))).toBe(4);
    expect(countActiveDeals(undefined)).toBe(0);
  });

  it('shows four pipeline rows, 0 for stages without a summary row, or "No deals yet"', () => {
    const { rerender } = render(<PipelineRows summary={[{ stage: 'qualified', count: 2, total_amount: 1500 }, { stage: 'won', count: 9, total_amount: 9 }]} />);
    const items = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(items).toEqual(['Lead0 deals $0', 'Qualified2 deals $' + (1500).toLocaleString(), 'Meeting0 deals $0', 'Proposal0 deals $0']);
    rerender(<PipelineRows summary={[]} />);
    expect(screen.getByText('No deals yet')).toBeTruthy();
  });

  it('fills the counters from the lists and shows 0 for a failed read', async () => {
    answers.set('list_contacts', [{ id: '1' }, { id: '2' }]);
    answers.set('list_deals', ['lead', 'closed_won', 'meeting'].map(deal));
    answers.set('list_tasks', [{ id: 't' }]);
    answers.set('get_pipeline_summary', []);
    answers.set('list_activities', []);
    const { wrapper: Wrapper } = withQueryClient();
    render(<Wrapper><DashboardPage /></Wrapper>);
    const value = (label: string) =>
      within(document.querySelector(`[data-counter="${label}"]`) as HTMLElement).getByText(/^\d+$/).textContent;
    await waitFor(() => expect(value('Active Deals')).toBe('2'));
    expect([value('Contacts'), value('Companies'), value('Open Tasks')]).toEqual(['2', '0', '1']);
  });
});

describe('activity feed', () => {
  it.each([
    ['{"from":"lead","to":"won"}', ' from lead to won'],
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
    ]);
    const { unmount } = render(<ActivityFeed limit={10} />);
    await screen.findByText('Stage changed');
    const texts = screen.getAllByRole('listitem').map((li) => li.querySelector('p')?.textContent);
    expect(texts).toEqual(['Stage changed deal Big from lead to won', 'converted deal']);
    unmount();
    answers.set('list_activities', () => Promise.reject('no such table'));
    render(<ActivityFeed />);
    await waitFor(() => expect(screen.getByText('No activity yet')).toBeTruthy());
  });
});
