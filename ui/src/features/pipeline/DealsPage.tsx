import { useState } from 'react';
import { useNavigate } from 'react-router';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { useDeals, useUpdateDealStage } from '@/hooks/commands';
import { formatAmount, formatAmountOrDash } from '@/lib/format';
import type { Deal } from '@/lib/types';
import { BoardAndTable, BoardCardTitle } from './DetailParts';
import { NewDealDialog } from './NewDealDialog';
import { BasicStageBadge } from './StageBadge';
import { StageBoard } from './StageBoard';
import { OPEN_BASIC_DEAL_STAGES } from './stages';

const COLUMNS: ColumnDef<Deal>[] = [
  { key: 'name', label: 'Name', width: 150, sortable: true },
  { key: 'stage', label: 'Stage', width: 150, sortable: true, render: (d) => <BasicStageBadge stage={d.stage} /> },
  { key: 'amount', label: 'Amount', width: 150, sortable: true, render: (d) => formatAmountOrDash(d.amount) },
  { key: 'company_name', label: 'Company', width: 150 },
  { key: 'contact_name', label: 'Contact', width: 150 },
  { key: 'close_date', label: 'Close Date', width: 150 },
];

export function DealsPage() {
  const navigate = useNavigate();
  const deals = useDeals(null);
  const moveStage = useUpdateDealStage();
  const [dialogOpen, setDialogOpen] = useState(false);
  const list = deals.data ?? [];
  const open = (d: Deal) => navigate(`/deals/${encodeURIComponent(d.id)}`);

  return (
    <div className="flex flex-col gap-4">
      <BoardAndTable
        title="Deals"
        addLabel="Add Deal"
        onAdd={() => setDialogOpen(true)}
        board={
          <StageBoard
            columns={OPEN_BASIC_DEAL_STAGES}
            deals={list}
            dragKey="dealId"
            onMove={(d, stage) => moveStage.mutateAsync({ id: d.id, newStage: stage })}
            onOpen={open}
            badge={(c) => <BasicStageBadge stage={c.value} />}
            card={(d) => (
              <div className="flex flex-col gap-1.5">
                <BoardCardTitle name={d.name} />
                {d.company_name && <LongText text={d.company_name} className="text-xs text-muted-foreground" />}
                {typeof d.amount === 'number' && <LongText text={formatAmount(d.amount)} className="font-medium" />}
              </div>
            )}
          />
        }
        table={
          <DataTable data={list} columns={COLUMNS} onRowClick={open} getRowKey={(d) => d.id} />
        }
      />
      <NewDealDialog open={dialogOpen} onOpenChange={setDialogOpen} />
    </div>
  );
}
