import { Building2, CheckSquare, Handshake, Users, type LucideIcon } from 'lucide-react';
import { useCompanies, useContacts, useOpenTaskCount, usePipelineSummary } from '@/hooks/commands';
import { formatAmount } from '@/lib/format';
import type { PipelineSummary } from '@/lib/types';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { ActivityFeed } from '@/components/ActivityFeed';
import { BASIC_DEAL_STAGES, isClosedStage } from '@/features/pipeline/stages';
import { DeviceLinkNotice, useHoldsNoWorkspace } from '@/features/settings/devices';

/**
 * Deals still in play in the active workspace, counted from its pipeline summary (the figures of
 * the pipeline card, every deal, no page cap): the rows of closed stages of either vocabulary
 * ("closed_won", "closed_lost", "won", "lost") are left out.
 */
export function countActiveDeals(summary: readonly PipelineSummary[] | undefined): number {
  return (summary ?? []).filter((row) => !isClosedStage(row.stage)).reduce((sum, row) => sum + row.count, 0);
}

function Counter({ label, value, icon: Icon }: { label: string; value: number; icon: LucideIcon }) {
  return (
    <Card data-counter={label}>
      <CardContent>
        <div className="flex items-center justify-between text-sm text-muted-foreground">
          <span>{label}</span>
          <Icon className="size-4" />
        </div>
        <div className="mt-2 text-3xl font-bold" data-slot="counter-value">
          {value}
        </div>
      </CardContent>
    </Card>
  );
}

export function PipelineRows({ summary }: { summary: readonly PipelineSummary[] | undefined }) {
  if (!summary || summary.length === 0) return <p className="text-sm text-muted-foreground">No deals yet</p>;
  return (
    <ul className="space-y-3">
      {BASIC_DEAL_STAGES.filter((s) => !isClosedStage(s.value)).map((stage) => {
        const row = summary.find((r) => r.stage === stage.value);
        return (
          <li key={stage.value} className="flex items-center justify-between text-sm">
            <span>{stage.label}</span>
            <span className="text-muted-foreground">
              {(row?.count ?? 0) + ' deals'} <span className="ml-2 font-medium text-foreground">{formatAmount(row?.total_amount ?? 0)}</span>
            </span>
          </li>
        );
      })}
    </ul>
  );
}

export function DashboardPage() {
  const contacts = useContacts();
  const companies = useCompanies();
  const openTasks = useOpenTaskCount();
  const summary = usePipelineSummary();
  const holdsNone = useHoldsNoWorkspace();

  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-bold">Dashboard</h1>
      {holdsNone ? <DeviceLinkNotice /> : null}
      <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
        <Counter label="Contacts" value={contacts.data?.length ?? 0} icon={Users} />
        <Counter label="Companies" value={companies.data?.length ?? 0} icon={Building2} />
        <Counter label="Active Deals" value={countActiveDeals(summary.data)} icon={Handshake} />
        <Counter label="Open Tasks" value={openTasks.data ?? 0} icon={CheckSquare} />
      </div>
      <div className="grid gap-4 lg:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>Pipeline</CardTitle>
          </CardHeader>
          <CardContent>
            <PipelineRows summary={summary.data} />
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>Recent Activity</CardTitle>
          </CardHeader>
          <CardContent>
            <ActivityFeed limit={10} />
          </CardContent>
        </Card>
      </div>
    </div>
  );
}
