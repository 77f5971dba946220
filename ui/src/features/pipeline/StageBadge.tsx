import type { ReactNode } from 'react';
import { Badge } from '@/components/ui';
import { cn } from '@/lib/cn';
import { anyStageLabel, find_stage, findBasicStage, stage_colors } from './stages';

/** An eleven-stage badge: the stage's colours and label (a basic stage's label), else gray and the stored text. */
export function StageBadge({ stage, icon, className }: { stage: string | null | undefined; icon?: ReactNode; className?: string }) {
  const { bg, text } = stage_colors(stage);
  return (
    <Badge variant="ghost" data-stage={stage ?? ''} className={cn(bg, text, className)}>
      {icon}
      {anyStageLabel(stage)}
    </Badge>
  );
}

/**
 * A six-stage badge: the basic stage's colours and label; a stage of the eleven-stage model (a
 * deal that came from an opportunity, "closed_won") as its badge; else the plain secondary badge.
 */
export function BasicStageBadge({ stage, className }: { stage: string | null | undefined; className?: string }) {
  const found = findBasicStage(stage);
  if (!found && find_stage(stage)) return <StageBadge stage={stage} className={className} />;
  return (
    // A known stage brings its own background and text, which must not meet
    // the secondary look's colours in one class list.
    <Badge variant={found ? 'ghost' : 'secondary'} data-stage={stage ?? ''} className={cn(found?.color, className)}>
      {found?.label ?? stage ?? ''}
    </Badge>
  );
}
