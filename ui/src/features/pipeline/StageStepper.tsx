import { Check, CircleX, Trophy } from 'lucide-react';
import type { PipelineStage } from './stages';
import { StageBadge } from './StageBadge';

export interface StageStepperProps {
  stages: readonly PipelineStage[];
  current: string | null | undefined;
  // The opportunity form shows closed stages as a badge after the pills.
  closedBadge?: boolean;
  onPick: (stage: string) => void;
}

export function StageStepper({ stages, current, closedBadge = false, onPick }: StageStepperProps) {
  const closed = closedBadge && (current === 'closed_won' || current === 'closed_lost');
  const at = closed ? -1 : stages.findIndex((s) => s.value === current);
  return (
    <nav aria-label="Stages" className="flex flex-wrap items-center gap-2" data-slot="stage-stepper">
      {stages.map((stage, i) => {
        const state = closed ? 'done' : at < 0 ? 'todo' : i < at ? 'done' : i === at ? 'current' : 'todo';
        const look =
          state === 'current'
            ? `${stage.color} ${stage.textColor} ring-2 ring-current font-medium`
            : state === 'done'
              ? 'bg-muted text-muted-foreground'
              : 'bg-muted/40 text-muted-foreground/60';
        return (
          <button
            key={stage.value}
            type="button"
            aria-current={state === 'current' ? 'step' : undefined}
            data-state={state}
            className={`inline-flex items-center gap-1 rounded-full px-3 py-1 text-xs transition hover:opacity-90 ${look}`}
            onClick={() => {
              if (stage.value !== current) onPick(stage.value);
            }}
          >
            {state === 'done' && !closed && <Check className="size-3" aria-hidden />}
            {stage.label}
          </button>
        );
      })}
      {closed &&
        (current === 'closed_won' ? (
          <StageBadge stage="closed_won" icon={<Trophy className="size-3" aria-hidden />} />
        ) : (
          <StageBadge stage="closed_lost" icon={<CircleX className="size-3" aria-hidden />} />
        ))}
    </nav>
  );
}
