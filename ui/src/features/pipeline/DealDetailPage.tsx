import { useState } from 'react';
import { useParams } from 'react-router';
import { ActivityFeed } from '@/components/ActivityFeed';
import { useDeal } from '@/hooks/commands';
import { formatAmount } from '@/lib/format';
import { BackButton, DetailBody, EditAndDelete, Centered, DetailLine } from './DetailParts';
import { EditDealDialog } from './EditDealDialog';
import { FormError } from '@/components/form';
import { createdDate } from './fields';
import { BasicStageBadge } from './StageBadge';

export function DealDetailPage() {
  const { id = '' } = useParams();
  const query = useDeal(id);
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const deal = query.data;

  if (query.isPending && query.fetchStatus !== 'idle') return <Centered>Loading...</Centered>;
  if (!deal) return <Centered>Deal not found</Centered>;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start gap-3">
        <BackButton to="/deals" />
        <div className="flex min-w-0 flex-1 flex-col gap-1.5">
          <h1 className="text-2xl font-bold break-words">{deal.name}</h1>
          <div>
            <BasicStageBadge stage={deal.stage} />
          </div>
        </div>
        <div className="flex items-center gap-2">
          <EditAndDelete dealId={deal.id} backTo="/deals" onEdit={() => setEditing(true)} onError={setError} />
        </div>
      </div>
      <FormError error={error} />
      <DetailBody
        tabs={[
          { value: 'activity', label: 'Activity', content: <ActivityFeed entityType="deal" entityId={deal.id} /> },
          { value: 'tasks', label: 'Tasks', content: <Centered>Tasks linked to this deal will appear here</Centered> },
        ]}
        detailsTitle="Details"
        details={
          <>
            {typeof deal.amount === 'number' && (
              <DetailLine label="Amount:">{`${formatAmount(deal.amount)} ${deal.currency}`}</DetailLine>
            )}
            {deal.company_name && <DetailLine label="Company:">{deal.company_name}</DetailLine>}
            {deal.contact_name && <DetailLine label="Contact:">{deal.contact_name}</DetailLine>}
            {deal.close_date && <DetailLine label="Close Date:">{deal.close_date}</DetailLine>}
            {typeof deal.probability === 'number' && <DetailLine label="Probability:">{`${deal.probability}%`}</DetailLine>}
            <DetailLine label="Created:">{createdDate(deal.created_at)}</DetailLine>
          </>
        }
      />
      <EditDealDialog deal={deal} open={editing} onOpenChange={setEditing} />
    </div>
  );
}
