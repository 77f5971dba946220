import { useState } from 'react';
import { useNavigate } from 'react-router';
import { GripVertical, Plus } from 'lucide-react';
import { Button, Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { useDeals, useUpdateDealStage } from '@/hooks/commands';
import { formatAmount, formatAmountOrDash } from '@/lib/format';
import type { Deal } from '@/lib/types';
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
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">Deals</h1>
        <Button onClick={() => setDialogOpen(true)}>
          <Plus />
          Add Deal
        </Button>
      </div>
      <Tabs defaultValue="kanban">
        <TabsList>
          <TabsTrigger value="kanban">Pipeline</TabsTrigger>
          <TabsTrigger value="table">Table</TabsTrigger>
        </TabsList>
        <TabsContent value="kanban">
          <StageBoard
            columns={OPEN_BASIC_DEAL_STAGES}
            deals={list}
            dragKey="dealId"
            onMove={(d, stage) => moveStage.mutateAsync({ id: d.id, newStage: stage })}
            onOpen={open}
            badge={(c) => <BasicStageBadge stage={c.value} />}
            card={(d) => (
              <div className="flex flex-col gap-1.5">
                <div className="flex items-start gap-1.5">
                  <GripVertical className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
                  <span className="font-medium break-words">{d.name}</span>
                </div>
                {d.company_name && <span className="text-xs text-muted-foreground">{d.company_name}</span>}
                {typeof d.amount === 'number' && <span className="font-medium">{formatAmount(d.amount)}</span>}
              </div>
            )}
          />
        </TabsContent>
        <TabsContent value="table">
          <DataTable data={list} columns={COLUMNS} onRowClick={open} getRowKey={(d) => d.id} />
        </TabsContent>
      </Tabs>
      <NewDealDialog open={dialogOpen} onOpenChange={setDialogOpen} />
    </div>
  );
}
