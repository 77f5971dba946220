import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { cn } from '@/lib/cn';
import { deal_input_from, find_stage } from './stages';

/** The sub-status chooser: one chip per sub-status of the deal's stage; a second click clears. */
export function SubStatusChips({ deal }: { deal: Deal }) {
  const update = useUpdateDeal();
  const stage = find_stage(deal.stage);
  if (!stage || stage.subStatuses.length === 0) return null;

  const pick = (text: string) => {
    const next = deal.sub_status === text ? null : text;
    // Not awaited: the refetch after success shows the new chip; a failure
    // leaves the stored state, which the next fetch shows.
    update.mutate(
      { id: deal.id, data: deal_input_from(deal, { sub_status: next }) },
      { onError: (err) => console.error('update_deal', err) },
    );
  };

  return (
    <div className="flex flex-col gap-2" data-slot="sub-status-chips">
      <h3 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">Sub-status</h3>
      <div className="flex flex-wrap gap-2" role="group" aria-label="Sub-status">
        {stage.subStatuses.map((text) => {
          const on = deal.sub_status === text;
          return (
            <button
              key={text}
              type="button"
              aria-pressed={on}
              className={cn(
                'cursor-pointer rounded-full border px-3 py-1 text-xs transition-colors',
                on
                  ? 'border-primary bg-primary text-primary-foreground'
                  : 'border-border bg-background text-foreground hover:bg-accent',
              )}
              onClick={() => pick(text)}
            >
              {text}
            </button>
          );
        })}
      </div>
    </div>
  );
}
