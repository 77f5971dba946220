// The pipeline vocabulary. Stages, their order, colours and labels live only here: the native
// side stores plain texts. The six basic stages serve the deal screens and the dashboard; the
// eleven-stage model serves the lead and opportunity screens. A stored deal may carry a word of
// either list, so every place that names a stage reads it through these finders.

export interface StageDef {
  value: string;
  label: string;
  color: string;
}

export const BASIC_DEAL_STAGES: StageDef[] = [
  { value: 'lead', label: 'Lead', color: 'bg-gray-100 text-gray-800' },
  { value: 'qualified', label: 'Qualified', color: 'bg-blue-100 text-blue-800' },
  { value: 'meeting', label: 'Meeting', color: 'bg-yellow-100 text-yellow-800' },
  { value: 'proposal', label: 'Proposal', color: 'bg-purple-100 text-purple-800' },
  { value: 'won', label: 'Won', color: 'bg-green-100 text-green-800' },
  { value: 'lost', label: 'Lost', color: 'bg-red-100 text-red-800' },
];

/** The open basic stages: the deals board's columns ("won" and "lost" have none). */
export const OPEN_BASIC_DEAL_STAGES: StageDef[] = BASIC_DEAL_STAGES.slice(0, 4);

/** Stage words that end a deal, in both vocabularies. */
export const CLOSED_STAGES: ReadonlySet<string> = new Set(['won', 'lost', 'closed_won', 'closed_lost']);

export function isClosedStage(stage: string | null | undefined): boolean {
  return CLOSED_STAGES.has(stage ?? '');
}

export type StagePipeline = 'lead' | 'opportunity' | 'deal';

export interface PipelineStage {
  value: string;
  label: string;
  pipelineType: StagePipeline;
  color: string;
  textColor: string;
  probability: number;
  subStatuses: readonly string[];
}

// The colour tokens are written out in full so the style scanner finds them.
export const PIPELINE_STAGES: readonly PipelineStage[] = [
  {
    value: 'new_lead',
    label: 'New Lead',
    pipelineType: 'lead',
    probability: 5,
    color: 'bg-gray-500/20',
    textColor: 'text-gray-400',
    subStatuses: [
      'Inbound',
      'Outbound',
      'Referral',
      'Partner',
      'Event',
      'Website Form',
      'Trial Signup',
      'Contact Request',
      'Other',
    ],
  },
  {
    value: 'qualification',
    label: 'Qualification',
    pipelineType: 'lead',
    probability: 10,
    color: 'bg-blue-500/20',
    textColor: 'text-blue-400',
    subStatuses: [
      'Attempting Contact',
      'Connected',
      'Qualified',
      'Disqualified',
      'Nurture',
      'No Response',
      'Bad Fit',
      'Competitor Locked In',
      'Other',
    ],
  },
  {
    value: 'lead_conversion',
    label: 'Lead Conversion',
    pipelineType: 'lead',
    probability: 20,
    color: 'bg-indigo-500/20',
    textColor: 'text-indigo-400',
    subStatuses: [
      'Convert to Account/Contact/Opportunity',
      'Convert Without Opportunity',
      'Merge with Existing Account',
      'Merge with Existing Contact',
      'Other',
    ],
  },
  {
    value: 'opportunity_open',
    label: 'Opportunity Open',
    pipelineType: 'opportunity',
    probability: 20,
    color: 'bg-cyan-500/20',
    textColor: 'text-cyan-400',
    subStatuses: [
      'Initial Outreach',
      'Stakeholder Mapping',
      'Meeting Scheduled',
      'Early Interest',
      'Waiting on Response',
      'Re-engagement',
      'Other',
    ],
  },
  {
    value: 'discovery',
    label: 'Discovery / Needs Analysis',
    pipelineType: 'opportunity',
    probability: 30,
    color: 'bg-teal-500/20',
    textColor: 'text-teal-400',
    subStatuses: [
      'Discovery Call',
      'Qualification Call',
      'Business Case Review',
      'Stakeholder Discovery',
      'Technical Discovery',
      'Use Case Mapping',
      'Pain Point Validation',
      'Other',
    ],
  },
  {
    value: 'evaluation',
    label: 'Evaluation / Engagement',
    pipelineType: 'opportunity',
    probability: 50,
    color: 'bg-yellow-500/20',
    textColor: 'text-yellow-400',
    subStatuses: [
      'Intro Call',
      'Product Demo',
      'Follow-up Call',
      'Technical Call',
      'Solutions Workshop',
      'Trial Started',
      'Pilot Started',
      'Proof of Concept',
      'Security Review',
      'Compliance Review',
      'Integration Review',
      'Executive Meeting',
      'Other',
    ],
  },
  {
    value: 'proposal',
    label: 'Proposal / Pricing',
    pipelineType: 'opportunity',
    probability: 65,
    color: 'bg-purple-500/20',
    textColor: 'text-purple-400',
    subStatuses: [
      'Standard Pricing Sent',
      'Custom Quote Sent',
      'Enterprise Pricing',
      'Usage-based Pricing',
      'Annual Plan',
      'Monthly Plan',
      'Services Proposal',
      'Multi-product Proposal',
      'Other',
    ],
  },
  {
    value: 'negotiation',
    label: 'Negotiation / Review',
    pipelineType: 'opportunity',
    probability: 80,
    color: 'bg-orange-500/20',
    textColor: 'text-orange-400',
    subStatuses: [
      'Pricing Negotiation',
      'Legal Review',
      'Procurement Review',
      'Security Review',
      'InfoSec Questionnaire',
      'MSA Review',
      'Redlines',
      'Final Approval',
      'Verbal Agreement',
      'Other',
    ],
  },
  {
    value: 'closed_won',
    label: 'Closed Won',
    pipelineType: 'deal',
    probability: 100,
    color: 'bg-green-500/20',
    textColor: 'text-green-400',
    subStatuses: [
      'Signed Contract',
      'Paid',
      'Self-serve Converted',
      'Expansion Won',
      'Renewal Won',
      'Other',
    ],
  },
  {
    value: 'closed_lost',
    label: 'Closed Lost',
    pipelineType: 'opportunity',
    probability: 0,
    color: 'bg-red-500/20',
    textColor: 'text-red-400',
    subStatuses: [
      'No Budget',
      'No Decision',
      'Lost to Competitor',
      'Poor Fit',
      'Timing',
      'Procurement Blocked',
      'Security Blocked',
      'Went Dark',
      'Internal Reprioritization',
      'Other',
    ],
  },
  {
    value: 'onboarding',
    label: 'Onboarding / Expansion',
    pipelineType: 'deal',
    probability: 100,
    color: 'bg-emerald-500/20',
    textColor: 'text-emerald-400',
    subStatuses: [
      'Kickoff Scheduled',
      'Onboarding in Progress',
      'Implementation',
      'Activated',
      'Healthy',
      'At Risk',
      'Renewal Pending',
      'Expansion Identified',
      'Upsell',
      'Cross-sell',
      'Other',
    ],
  },
];

export function find_stage(stage: string | null | undefined): PipelineStage | undefined {
  return PIPELINE_STAGES.find((s) => s.value === stage);
}

export function stage_colors(stage: string | null | undefined): { bg: string; text: string } {
  const found = find_stage(stage);
  return found ? { bg: found.color, text: found.textColor } : { bg: 'bg-gray-500/20', text: 'text-gray-400' };
}

/** The basic stage entry of a six-stage value, if it is one. */
export function findBasicStage(stage: string | null | undefined): StageDef | undefined {
  return BASIC_DEAL_STAGES.find((s) => s.value === stage);
}

/**
 * A stage word as the screens name it, in either vocabulary (the eleven-stage one first, so
 * "proposal" reads "Proposal / Pricing"); any other word as it is.
 */
export function anyStageLabel(stage: string | null | undefined): string {
  return find_stage(stage)?.label ?? findBasicStage(stage)?.label ?? stage ?? '';
}
