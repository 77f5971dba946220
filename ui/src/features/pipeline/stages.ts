// What the pipeline screens add to the stage vocabulary of '@/lib/stages' (re-exported here):
// the stage lists of each screen, lead sources, loss reasons and the deal input.

import type { Deal, DealInput } from '@/lib/types';
import { PIPELINE_STAGES, type PipelineStage } from '@/lib/stages';

export * from '@/lib/stages';

export interface Choice {
  value: string;
  label: string;
}

export const LEAD_STAGES: readonly PipelineStage[] = PIPELINE_STAGES.filter(
  (s) => s.pipelineType === 'lead',
);

export const OPEN_OPPORTUNITY_STAGES: readonly PipelineStage[] = PIPELINE_STAGES.filter(
  (s) => s.pipelineType === 'opportunity' && s.value !== 'closed_lost',
);

export const LEAD_SOURCES: readonly Choice[] = [
  { value: 'inbound', label: 'Inbound' },
  { value: 'outbound', label: 'Outbound' },
  { value: 'referral', label: 'Referral' },
  { value: 'partner', label: 'Partner' },
  { value: 'event', label: 'Event' },
  { value: 'website_form', label: 'Website Form' },
  { value: 'trial_signup', label: 'Trial Signup' },
  { value: 'social_media', label: 'Social Media' },
  { value: 'cold_outreach', label: 'Cold Outreach' },
  { value: 'other', label: 'Other' },
];

export const LOSS_REASONS: readonly Choice[] = [
  { value: 'no_budget', label: 'No Budget' },
  { value: 'no_decision', label: 'No Decision' },
  { value: 'lost_to_competitor', label: 'Lost to Competitor' },
  { value: 'poor_fit', label: 'Poor Fit' },
  { value: 'timing', label: 'Timing' },
  { value: 'procurement_blocked', label: 'Procurement Blocked' },
  { value: 'went_dark', label: 'Went Dark' },
  { value: 'other', label: 'Other' },
];


/** The label of a value in a choice list (sources, loss reasons), else the stored text. */
export function labelOf(list: readonly Choice[], value: string | null | undefined): string {
  return list.find((c) => c.value === value)?.label ?? value ?? '';
}

export const DEAL_INPUT_FIELDS = [
  'name',
  'stage',
  'amount',
  'currency',
  'close_date',
  'company_id',
  'contact_id',
  'description',
  'probability',
  'pipeline_type',
  'sub_status',
  'source',
  'owner_id',
  'loss_reason',
  'deal_manager_id',
  'onboarding_status',
] as const satisfies readonly (keyof DealInput)[];

/**
 * The complete input for update_deal, which replaces every field: each field
 * comes from the changes when they hold it (a null there clears it), else from
 * the deal as loaded, so a field the action does not show keeps its value.
 */
export function deal_input_from(deal: Deal, changes: Partial<DealInput>): DealInput {
  const input: Record<string, unknown> = {};
  for (const field of DEAL_INPUT_FIELDS) {
    input[field] = field in changes ? (changes[field] ?? null) : (deal[field] ?? null);
  }
  return input as unknown as DealInput;
}
