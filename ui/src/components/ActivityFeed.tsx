import * as React from 'react';
import { useActivities } from '@/hooks/commands';
import { timeAgo } from '@/lib/format';
import { ScrollArea } from '@/components/ui';
import { wordsOf } from '@/components/LongText';
import { anyStageLabel } from '@/lib/stages';

export const ACTIVITY_LABELS: Record<string, string> = {
  created: 'Created',
  updated: 'Updated',
  deleted: 'Deleted',
  stage_changed: 'Stage changed',
  completed: 'Completed',
  linked: 'Linked',
  unlinked: 'Unlinked',
  converted: 'Converted',
  closed_won: 'Closed won',
  closed_lost: 'Closed lost',
};

/** " from X to Y" for a stage change's details, the stages by their labels; "" for anything else. */
export function activityDetailText(details: string | null | undefined): string {
  if (!details) return '';
  try {
    const parsed: unknown = JSON.parse(details);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      const { from, to } = parsed as Record<string, unknown>;
      const present = (v: unknown) => v !== undefined && v !== null && v !== '';
      if (present(from) && present(to)) return ` from ${anyStageLabel(String(from))} to ${anyStageLabel(String(to))}`;
    }
  } catch {
    // Details that are not JSON add nothing.
  }
  return '';
}

export interface ActivityFeedProps {
  entityType?: string;
  entityId?: string;
  limit?: number;
}

// A cached read under "activities": every write that adds an activity marks it stale, so a
// feed on screen shows the new row without a reload. A failed read keeps what was shown.
export function ActivityFeed({ entityType, entityId, limit = 50 }: ActivityFeedProps) {
  const feed = useActivities({ entityType, entityId, limit });
  const rows = Array.isArray(feed.data) ? feed.data : [];

  if (rows.length === 0) {
    return <p className="py-6 text-center text-sm text-muted-foreground">No activity yet</p>;
  }

  return (
    <ScrollArea className="h-80" data-slot="activity-feed">
      <ul className="space-y-3 pr-3">
        {rows.map((a) => (
          <li key={a.id} className="flex gap-3">
            <span className="mt-1.5 size-2 shrink-0 rounded-full bg-brand-500" />
            <div className="min-w-0 text-sm">
              <p className="line-clamp-3 wrap-anywhere">
                <span className="font-semibold">{ACTIVITY_LABELS[a.action] ?? a.action}</span>{' '}
                <span className="text-muted-foreground">{a.entity_type}</span>
                {a.entity_name ? (
                  <>
                    {wordsOf(a.entity_name).map((word, i) => (
                      <React.Fragment key={i}>
                        {' '}
                        <bdi className="font-semibold">{word}</bdi>
                      </React.Fragment>
                    ))}
                  </>
                ) : null}
                {activityDetailText(a.details)}
              </p>
              <p className="text-xs text-muted-foreground">{timeAgo(a.created_at)}</p>
            </div>
          </li>
        ))}
      </ul>
    </ScrollArea>
  );
}
