import { describe, expect, it } from 'vitest';
import type { Deal } from '@/lib/types';
import { formatAmount } from '@/lib/format';
import { columnTotal, parseAmount, parseProbability, type NumberRead } from './fields';
import {
  BASIC_DEAL_STAGES,
  DEAL_INPUT_FIELDS,
  deal_input_from,
  find_stage,
  labelOf,
  LEAD_SOURCES,
  LEAD_STAGES,
  LOSS_REASONS,
  OPEN_BASIC_DEAL_STAGES,
  OPEN_OPPORTUNITY_STAGES,
  PIPELINE_STAGES,
  stage_colors,
  anyStageLabel,
} from './stages';

describe('stage lists', () => {
  it('take their columns from the pipeline in its order', () => {
    expect(LEAD_STAGES.map((s) => s.value)).toEqual(['new_lead', 'qualification', 'lead_conversion']);
    expect(OPEN_OPPORTUNITY_STAGES.map((s) => s.value)).toEqual([
      'opportunity_open',
      'discovery',
      'evaluation',
      'proposal',
      'negotiation',
    ]);
    expect(OPEN_BASIC_DEAL_STAGES.map((s) => s.value)).toEqual(['lead', 'qualified', 'meeting', 'proposal']);
    expect(PIPELINE_STAGES.map((s) => s.subStatuses.length)).toEqual([9, 9, 5, 7, 8, 13, 9, 10, 6, 10, 11]);
  });
});

describe('find_stage, stage_colors and anyStageLabel', () => {
  it.each([
    ['new_lead', 'New Lead', 'bg-gray-500/20', 'text-gray-400', true],
    ['proposal', 'Proposal / Pricing', 'bg-purple-500/20', 'text-purple-400', true],
    ['closed_lost', 'Closed Lost', 'bg-red-500/20', 'text-red-400', true],
    ['onboarding', 'Onboarding / Expansion', 'bg-emerald-500/20', 'text-emerald-400', true],
    // A basic stage word is named by its basic label, in the New Lead colours.
    ['lead', 'Lead', 'bg-gray-500/20', 'text-gray-400', false],
    ['won', 'Won', 'bg-gray-500/20', 'text-gray-400', false],
    // Matching is exact; an unknown text shows raw.
    ['New_Lead', 'New_Lead', 'bg-gray-500/20', 'text-gray-400', false],
    ['', '', 'bg-gray-500/20', 'text-gray-400', false],
  ])('%j shows as %j', (value, label, bg, text, eleven) => {
    expect(anyStageLabel(value)).toBe(label);
    expect(stage_colors(value)).toEqual({ bg, text });
    expect(find_stage(value) !== undefined).toBe(eleven);
  });

  it('keeps the six-stage labels apart', () => {
    expect(BASIC_DEAL_STAGES.find((s) => s.value === 'proposal')?.label).toBe('Proposal');
    expect(find_stage(null)).toBeUndefined();
  });

  it.each([
    [LEAD_SOURCES, 'website_form', 'Website Form'],
    [LEAD_SOURCES, 'carrier_pigeon', 'carrier_pigeon'],
    [LOSS_REASONS, 'went_dark', 'Went Dark'],
    [LOSS_REASONS, null, ''],
  ] as const)('labelOf falls back to the stored text (%#)', (list, value, label) => {
    expect(labelOf(list, value)).toBe(label);
  });
});

const base: Deal = {
  id: 'd1',
  name: 'Acme renewal',
  stage: 'new_lead',
  amount: 1200.5,
  currency: 'EUR',
  close_date: '2026-03-01',
  company_id: 'co1',
  contact_id: 'ct1',
  description: 'line one\nline two',
  probability: 42,
  created_at: '2026-01-01 10:00:00',
  pipeline_type: 'lead',
  sub_status: 'Referral',
  source: 'referral',
  owner_id: 'u1',
  loss_reason: 'timing',
  deal_manager_id: 'u2',
  onboarding_status: 'kickoff',
  company_name: 'Acme',
  contact_name: 'Ann Lee',
  owner_name: 'Ursula',
};

describe('deal_input_from', () => {
  it.each(PIPELINE_STAGES.map((s) => [s.value, s.pipelineType]))(
    'a sub-status change in %s keeps every other stored field',
    (stage, pipeline) => {
      const deal = { ...base, stage, pipeline_type: pipeline };
      const input = deal_input_from(deal, { sub_status: null });
      expect(Object.keys(input).sort()).toEqual([...DEAL_INPUT_FIELDS].sort());
      for (const f of DEAL_INPUT_FIELDS) {
        expect(input[f]).toEqual(f === 'sub_status' ? null : deal[f]);
      }
    },
  );

  it('an edit of the six-stage screens keeps the pipeline and the links', () => {
    const opp = { ...base, stage: 'negotiation', pipeline_type: 'opportunity' };
    const input = deal_input_from(opp, { name: 'Renamed', stage: 'won', amount: null, close_date: null });
    expect(input).toMatchObject({
      name: 'Renamed',
      stage: 'won',
      amount: null,
      close_date: null,
      pipeline_type: 'opportunity',
      company_id: 'co1',
      contact_id: 'ct1',
      sub_status: 'Referral',
      loss_reason: 'timing',
      currency: 'EUR',
      probability: 42,
    });
  });

  it('sends null, never omits, for fields the record lacks, and drops the joined names', () => {
    const bare = { id: 'd2', name: 'Bare', stage: 'lead', currency: 'USD', created_at: 'x' } as Deal;
    const input = deal_input_from(bare, { amount: 0 }) as unknown as Record<string, unknown>;
    expect(input).toMatchObject({ name: 'Bare', amount: 0, stage: 'lead', pipeline_type: null, probability: null });
    expect(Object.keys(input)).toHaveLength(16);
    for (const k of ['id', 'company_name', 'contact_name', 'owner_name', 'created_at']) expect(k in input).toBe(false);
  });
});

const typed = (text: string, bad = false) => ({ text, bad });
const ok = (value: number | null): NumberRead => ({ ok: true, value });
const invalid: NumberRead = { ok: false };

describe('number fields', () => {
  it.each([
    ['', ok(null)],
    ['  ', ok(null)],
    ['0', ok(0)],
    ['1234.5', ok(1234.5)],
    ['-3', ok(-3)],
    ['abc', invalid],
    ['12abc', invalid],
    ['1,000', invalid],
    ['1e999', invalid],
    ['NaN', invalid],
    ['Infinity', invalid],
  ])('amount %j', (text, want) => {
    expect(parseAmount(typed(text))).toEqual(want);
  });

  it.each([
    ['', ok(null)],
    ['0', ok(0)],
    ['100', ok(100)],
    ['55', ok(55)],
    ['101', invalid],
    ['-1', invalid],
    ['50.5', invalid],
    ['5e1', invalid],
    ['x', invalid],
  ])('probability %j', (text, want) => {
    expect(parseProbability(typed(text))).toEqual(want);
  });

  it('a text the browser could not read is invalid, not an empty field', () => {
    expect(parseAmount(typed('', true))).toEqual(invalid);
    expect(parseProbability(typed('', true))).toEqual(invalid);
  });
});

describe('column totals', () => {
  it.each([
    [[], '$0.00'],
    [[{ amount: null }, {}], '$0.00'],
    [[{ amount: 1234.5 }, { amount: 1000 }], '$2,234.50'],
    [[{ amount: 10 }, { amount: null }, { amount: 0.25 }], '$10.25'],
    [[{ amount: 1 / 3 }], '$0.33'],
  ])('%j gives %s', (deals, shown) => {
    expect(formatAmount(columnTotal(deals))).toBe(shown);
  });
});
