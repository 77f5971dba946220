import { useState } from 'react';
import { useParams } from 'react-router';
import { CircleX, Trophy } from 'lucide-react';
import {
  Badge,
  Button,
  Separator,
} from '@/components/ui';
import { ActivityFeed } from '@/components/ActivityFeed';
import { useCloseDealWon, useDeal, useUpdateDeal, useUpdateDealStage } from '@/hooks/commands';
import { formatAmount, formatAmountOrDash } from '@/lib/format';
import { CloseLostDialog } from './CloseLostDialog';
import { BackButton, DetailBody, EditAndDelete, Centered, DescriptionAndLinks, DetailLine, RecordLink, Section } from './DetailParts';
import { EditOpportunityDialog } from './EditDealDialog';
import { FormError } from '@/components/form';
import { createdDate, dayDate, percentOrDash } from './fields';
import { StageBadge } from './StageBadge';
import { StageStepper } from './StageStepper';
import { SubStatusChips } from './SubStatusChips';
import { deal_input_from, labelOf, LOSS_REASONS, OPEN_OPPORTUNITY_STAGES } from './stages';

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-border bg-card p-3">
      <div className="text-xs text-muted-foreground">{label}</div>
      <div className="text-lg font-semibold" data-slot="tile-value">
        {value}
      </div>
    </div>
  );
}

export function OpportunityDetailPage() {
  const { id = '' } = useParams();
  const query = useDeal(id);
  const moveStage = useUpdateDealStage();
  const updateDeal = useUpdateDeal();
  const closeWon = useCloseDealWon();
  const [editing, setEditing] = useState(false);
  const [losing, setLosing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const deal = query.data;

  if (query.isPending && query.fetchStatus !== 'idle') return <Centered>Loading...</Centered>;
  if (!deal) return <Centered>Opportunity not found</Centered>;

  const closed = deal.stage === 'closed_won' || deal.stage === 'closed_lost';
  const hasAmount = typeof deal.amount === 'number';

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start gap-3">
        <BackButton to="/opportunities" />
        <div className="flex min-w-0 flex-1 flex-col gap-1.5">
          <div className="flex flex-wrap items-baseline gap-3">
            <h1 className="text-2xl font-bold break-words">{deal.name}</h1>
            {hasAmount && <span className="text-xl text-muted-foreground">{formatAmount(deal.amount)}</span>}
          </div>
          <div>
            <StageBadge stage={deal.stage} />
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {!closed && (
            <>
              <Button
                variant="outline"
                className="border-green-600 text-green-700 hover:bg-green-50 hover:text-green-700"
                disabled={closeWon.isPending}
                onClick={() => {
                  setError(null);
                  closeWon.mutate(deal.id, { onError: setError });
                }}
              >
                <Trophy />
                Close Won
              </Button>
              <Button
                variant="outline"
                className="border-red-600 text-red-700 hover:bg-red-50 hover:text-red-700"
                onClick={() => setLosing(deal.id)}
              >
                <CircleX />
                Close Lost
              </Button>
            </>
          )}
          <EditAndDelete dealId={deal.id} backTo="/opportunities" onEdit={() => setEditing(true)} onError={setError} />
        </div>
      </div>
      <FormError error={error} />
      <StageStepper
        stages={OPEN_OPPORTUNITY_STAGES}
        current={deal.stage}
        closedBadge
        onPick={(stage) => {
          setError(null);
          // Close Won made it a deal; an opportunity stage picked now reopens it as an
          // opportunity, so it is back on the opportunities board instead of on no board.
          if (deal.pipeline_type === 'opportunity') {
            moveStage.mutate({ id: deal.id, newStage: stage }, { onError: setError });
          } else {
            updateDeal.mutate(
              { id: deal.id, data: deal_input_from(deal, { stage, pipeline_type: 'opportunity' }) },
              { onError: setError },
            );
          }
        }}
      />
      <Separator />
      <DetailBody
        tabs={[
          {
            value: 'home',
            label: 'Home',
            content: (
              <>
                <div className="grid grid-cols-3 gap-3">
                  <Tile label="Amount" value={formatAmountOrDash(deal.amount)} />
                  <Tile label="Close Date" value={dayDate(deal.close_date) || '-'} />
                  <Tile label="Probability" value={percentOrDash(deal.probability)} />
                </div>
                <SubStatusChips deal={deal} />
                <DescriptionAndLinks deal={deal} />
                {deal.stage === 'closed_lost' && deal.loss_reason && (
                  <Section title="Loss Reason">
                    <Badge variant="destructive">{labelOf(LOSS_REASONS, deal.loss_reason)}</Badge>
                  </Section>
                )}
              </>
            ),
          },
          { value: 'timeline', label: 'Timeline', content: <ActivityFeed entityType="deal" entityId={deal.id} /> },
          { value: 'tasks', label: 'Tasks', content: <Centered>Tasks linked to this opportunity will appear here.</Centered> },
          { value: 'notes', label: 'Notes', content: <Centered>Notes for this opportunity will appear here.</Centered> },
        ]}
        detailsTitle="Opportunity Details"
        details={
          <>
            <DetailLine label="Amount:">{hasAmount ? `${formatAmount(deal.amount)} ${deal.currency}` : '-'}</DetailLine>
            <DetailLine label="Close Date:">{dayDate(deal.close_date) || '-'}</DetailLine>
            <DetailLine label="Probability:">{percentOrDash(deal.probability)}</DetailLine>
            {deal.company_name && (
              <DetailLine label="Company:">
                <RecordLink kind="companies" id={deal.company_id} name={deal.company_name} />
              </DetailLine>
            )}
            {deal.contact_name && (
              <DetailLine label="Contact:">
                <RecordLink kind="contacts" id={deal.contact_id} name={deal.contact_name} />
              </DetailLine>
            )}
            {deal.owner_name && <DetailLine label="Owner:">{deal.owner_name}</DetailLine>}
            <DetailLine label="Stage:">
              <StageBadge stage={deal.stage} />
            </DetailLine>
            {deal.sub_status && (
              <DetailLine label="Sub-status:">
                <Badge variant="secondary">{deal.sub_status}</Badge>
              </DetailLine>
            )}
            <DetailLine label="Created:">{createdDate(deal.created_at)}</DetailLine>
          </>
        }
      />
      <EditOpportunityDialog deal={deal} open={editing} onOpenChange={setEditing} />
      <CloseLostDialog dealId={losing} onClose={() => setLosing(null)} />
    </div>
  );
}
