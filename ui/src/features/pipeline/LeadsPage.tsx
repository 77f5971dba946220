import { useState } from 'react';
import { useNavigate } from 'react-router';
import { CircleArrowRight } from 'lucide-react';
import { Badge, Button } from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { useConvertLeadToOpportunity, useDeals, useUpdateDealStage } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { BoardAndTable, BoardCardTitle } from './DetailParts';
import { createdDate } from './fields';
import { NewLeadSheet } from './NewLeadSheet';
import { StageBadge } from './StageBadge';
import { StageBoard } from './StageBoard';
import { LEAD_SOURCES, LEAD_STAGES, labelOf } from './stages';

const dash = (text: string | null | undefined) => (text ? text : '-');

const COLUMNS: ColumnDef<Deal>[] = [
  { key: 'name', label: 'Name', width: 180, sortable: true },
  {
    key: 'source',
    label: 'Source',
    width: 120,
    sortable: true,
    render: (d) => (d.source ? <Badge variant="outline">{labelOf(LEAD_SOURCES, d.source)}</Badge> : '-'),
  },
  { key: 'company_name', label: 'Company', width: 150, sortable: true },
  { key: 'contact_name', label: 'Contact', width: 150, sortable: true },
  {
    key: 'sub_status',
    label: 'Sub-status',
    width: 130,
    render: (d) => (d.sub_status ? <Badge variant="secondary">{d.sub_status}</Badge> : '-'),
  },
  { key: 'owner_name', label: 'Owner', width: 120, render: (d) => dash(d.owner_name) },
  { key: 'created_at', label: 'Created', width: 110, sortable: true, render: (d) => createdDate(d.created_at) },
];

export function LeadsPage() {
  const navigate = useNavigate();
  const leads = useDeals('lead');
  const moveStage = useUpdateDealStage();
  const convert = useConvertLeadToOpportunity();
  const [sheetOpen, setSheetOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const list = leads.data ?? [];
  const open = (d: Deal) => navigate(`/leads/${encodeURIComponent(d.id)}`);

  const convertLead = (d: Deal) => {
    setError(null);
    convert.mutate(d.id, { onError: (err) => setError(err) });
  };

  return (
    <div className="flex flex-col gap-4">
      <BoardAndTable
        title="Leads"
        addLabel="Add Lead"
        onAdd={() => setSheetOpen(true)}
        error={error}
        board={
          <StageBoard
            columns={LEAD_STAGES}
            deals={list}
            dragKey="leadId"
            onMove={(d, stage) => moveStage.mutateAsync({ id: d.id, newStage: stage })}
            onOpen={open}
            badge={(c) => <StageBadge stage={c.value} />}
            card={(d) => (
              <div className="flex flex-col gap-1.5">
                <BoardCardTitle name={d.name} />
                {d.source && (
                  <Badge variant="outline">
                    {labelOf(LEAD_SOURCES, d.source)}
                  </Badge>
                )}
                {d.company_name && <LongText text={d.company_name} className="text-xs text-muted-foreground" />}
                {d.contact_name && <LongText text={d.contact_name} className="text-xs text-muted-foreground" />}
                {d.stage === 'lead_conversion' && (
                  <Button
                    size="xs"
                    variant="outline"
                    className="mt-1 w-full"
                    disabled={convert.isPending}
                    onClick={() => convertLead(d)}
                  >
                    <CircleArrowRight />
                    Convert
                  </Button>
                )}
              </div>
            )}
          />
        }
        table={
          <DataTable data={list} columns={COLUMNS} onRowClick={open} getRowKey={(d) => d.id} />
        }
      />
      <NewLeadSheet open={sheetOpen} onOpenChange={setSheetOpen} />
    </div>
  );
}
