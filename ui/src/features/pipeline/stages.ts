// The pipeline vocabulary. The six basic stages serve the deal screens and the
// dashboard; the pipeline screens add their own lists beside these.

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

/** Stage words that end a deal, in both vocabularies. */
export const CLOSED_STAGES: ReadonlySet<string> = new Set(['won', 'lost', 'closed_won', 'closed_lost']);

export function isClosedStage(stage: string | null | undefined): boolean {
  return CLOSED_STAGES.has(stage ?? '');
}
