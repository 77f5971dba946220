import { Building2, CheckSquare, Handshake, Users, type LucideIcon } from 'lucide-react';
import { useCompanies, useContacts, useOpenTaskCount, usePipelineSummary } from '@/hooks/commands';
import { formatAmount } from '@/lib/format';
import type { PipelineSummary } from '@/lib/types';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { ActivityFeed } from '@/components/ActivityFeed';
import { OPEN_BASIC_DEAL_STAGES } from '@/features/pipeline/stages';
import { DeviceLinkNotice, useHoldsNoWorkspace } from '@/features/settings/devices';

/**
 * "Active Deals": the open deals of the deal board in the active workspace, counted from its
 * pipeline summary (every deal, no page cap). The board's columns are the pipeline card's rows,
 * so the counter is the sum of the card beside it; leads, opportunities and closed deals are on
 * their own screens and in neither.
 */
export function countActiveDeals(summary: readonly PipelineSummary[] | undefined): number {
  return (summary ?? [])
    .filter((row) => OPEN_BASIC_DEAL_STAGES.some((stage) => stage.value === row.stage))
    .reduce((sum, row) => sum + row.count, 0);
}

/** "1 deal", "2 deals". */
export function dealCountText(count: number): string {
  return count === 1 ? '1 deal' : `${count} deals`;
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
      {OPEN_BASIC_DEAL_STAGES.map((stage) => {
        const row = summary.find((r) => r.stage === stage.value);
        return (
          <li key={stage.value} className="flex items-center justify-between text-sm">
            <span>{stage.label}</span>
            <span className="text-muted-foreground">
              {dealCountText(row?.count ?? 0)} <span className="ml-2 font-medium text-foreground">{formatAmount(row?.total_amount ?? 0)}</span>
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
