import { useState } from 'react';
import { useNavigate } from 'react-router';
import { CircleX, Trophy } from 'lucide-react';
import { Badge, Button } from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { useCloseDealWon, useDeals, useUpdateDealStage } from '@/hooks/commands';
import { formatAmount, formatAmountOrDash } from '@/lib/format';
import type { Deal } from '@/lib/types';
import { CloseLostDialog } from './CloseLostDialog';
import { BoardAndTable, BoardCardTitle } from './DetailParts';
import { columnTotal, dayDate, percentOrDash } from './fields';
import { NewOpportunitySheet } from './NewOpportunitySheet';
import { StageBadge } from './StageBadge';
import { StageBoard } from './StageBoard';
import { OPEN_OPPORTUNITY_STAGES } from './stages';

const COLUMNS: ColumnDef<Deal>[] = [
  { key: 'name', label: 'Name', width: 180, sortable: true },
  { key: 'stage', label: 'Stage', width: 140, sortable: true, render: (d) => <StageBadge stage={d.stage} /> },
  { key: 'amount', label: 'Amount', width: 110, sortable: true, render: (d) => formatAmountOrDash(d.amount) },
  { key: 'company_name', label: 'Company', width: 150, sortable: true },
  { key: 'contact_name', label: 'Contact', width: 150, sortable: true },
  { key: 'close_date', label: 'Close Date', width: 110, sortable: true, render: (d) => dayDate(d.close_date) || '-' },
  { key: 'owner_name', label: 'Owner', width: 120, render: (d) => d.owner_name || '-' },
  { key: 'probability', label: 'Prob.', width: 70, render: (d) => percentOrDash(d.probability) },
  {
    key: 'sub_status',
    label: 'Sub-status',
    width: 130,
    render: (d) => (d.sub_status ? <Badge variant="secondary">{d.sub_status}</Badge> : '-'),
  },
];

export function OpportunitiesPage() {
  const navigate = useNavigate();
  const opportunities = useDeals('opportunity');
  const moveStage = useUpdateDealStage();
  const closeWon = useCloseDealWon();
  const [sheetOpen, setSheetOpen] = useState(false);
  const [losing, setLosing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const list = opportunities.data ?? [];
  const open = (d: Deal) => navigate(`/opportunities/${encodeURIComponent(d.id)}`);

  return (
    <div className="flex flex-col gap-4">
      <BoardAndTable
        title="Opportunities"
        addLabel="Add Opportunity"
        onAdd={() => setSheetOpen(true)}
        error={error}
        board={
          <StageBoard
            columns={OPEN_OPPORTUNITY_STAGES}
            deals={list}
            dragKey="oppId"
            onMove={(d, stage) => moveStage.mutateAsync({ id: d.id, newStage: stage })}
            onOpen={open}
            badge={(c) => <StageBadge stage={c.value} />}
            headerExtra={(_, cards) =>
              cards.length > 0 && (
                <LongText text={formatAmount(columnTotal(cards))} className="text-xs font-semibold" data-slot="column-total" />
              )
            }
            card={(d) => (
              <div className="flex flex-col gap-1.5">
                <BoardCardTitle name={d.name} />
                {d.company_name && <LongText text={d.company_name} className="text-xs text-muted-foreground" />}
                {(typeof d.amount === 'number' || typeof d.probability === 'number') && (
                  <div className="flex min-w-0 items-center justify-between gap-2">
                    <LongText text={typeof d.amount === 'number' ? formatAmount(d.amount) : ''} className="font-medium" />
                    {typeof d.probability === 'number' && (
                      <span className="shrink-0 text-xs text-muted-foreground">{d.probability}%</span>
                    )}
                  </div>
                )}
                {d.close_date && <span className="text-xs text-muted-foreground">Close: {dayDate(d.close_date)}</span>}
                {d.stage === 'negotiation' && (
                  <div className="mt-1 grid grid-cols-2 gap-2">
                    <Button
                      size="xs"
                      className="bg-green-600 text-white hover:bg-green-700"
                      disabled={closeWon.isPending}
                      onClick={() => {
                        setError(null);
                        closeWon.mutate(d.id, { onError: setError });
                      }}
                    >
                      <Trophy />
                      Won
                    </Button>
                    <Button size="xs" variant="destructive" onClick={() => setLosing(d.id)}>
                      <CircleX />
                      Lost
                    </Button>
                  </div>
                )}
              </div>
            )}
          />
        }
        table={
          <DataTable data={list} columns={COLUMNS} onRowClick={open} getRowKey={(d) => d.id} />
        }
      />
      <NewOpportunitySheet open={sheetOpen} onOpenChange={setSheetOpen} />
      <CloseLostDialog dealId={losing} onClose={() => setLosing(null)} />
    </div>
  );
}
