import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { CircleArrowRight } from 'lucide-react';
import {
  Badge,
  Button,
  Separator,
} from '@/components/ui';
import { ActivityFeed } from '@/components/ActivityFeed';
import { useConvertLeadToOpportunity, useDeal, useUpdateDealStage } from '@/hooks/commands';
import { BackButton, DetailBody, EditAndDelete, Centered, DescriptionAndLinks, DetailLine, RecordLink, Section } from './DetailParts';
import { EditLeadDialog } from './EditDealDialog';
import { FormError } from '@/components/form';
import { createdDate } from './fields';
import { StageBadge } from './StageBadge';
import { StageStepper } from './StageStepper';
import { SubStatusChips } from './SubStatusChips';
import { LEAD_SOURCES, LEAD_STAGES, labelOf } from './stages';

export function LeadDetailPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const query = useDeal(id);
  const moveStage = useUpdateDealStage();
  const convert = useConvertLeadToOpportunity();
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const lead = query.data;

  if (query.isPending && query.fetchStatus !== 'idle') return <Centered>Loading...</Centered>;
  if (!lead) return <Centered>Lead not found</Centered>;

  const fail = (err: string) => setError(err);
  const act = () => setError(null);
  const sourceLabel = lead.source ? labelOf(LEAD_SOURCES, lead.source) : null;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start gap-3">
        <BackButton to="/leads" />
        <div className="flex min-w-0 flex-1 flex-col gap-1.5">
          <h1 className="text-2xl font-bold break-words">{lead.name}</h1>
          <div className="flex flex-wrap gap-2">
            <StageBadge stage={lead.stage} />
            {sourceLabel && <Badge variant="outline">{sourceLabel}</Badge>}
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {lead.stage === 'lead_conversion' && (
            <Button
              className="bg-indigo-600 text-white hover:bg-indigo-700"
              disabled={convert.isPending}
              onClick={() => {
                act();
                convert.mutate(lead.id, {
                  onSuccess: (deal) => navigate(`/opportunities/${encodeURIComponent(deal.id)}`),
                  onError: fail,
                });
              }}
            >
              <CircleArrowRight />
              Convert to Opportunity
            </Button>
          )}
          <EditAndDelete dealId={lead.id} backTo="/leads" onEdit={() => setEditing(true)} onError={setError} />
        </div>
      </div>
      <FormError error={error} />
      <StageStepper
        stages={LEAD_STAGES}
        current={lead.stage}
        onPick={(stage) => {
          act();
          moveStage.mutate({ id: lead.id, newStage: stage }, { onError: fail });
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
                <SubStatusChips deal={lead} />
                {sourceLabel && <Section title="Source">{sourceLabel}</Section>}
                <DescriptionAndLinks deal={lead} />
              </>
            ),
          },
          { value: 'activity', label: 'Activity', content: <ActivityFeed entityType="deal" entityId={lead.id} /> },
          { value: 'tasks', label: 'Tasks', content: <Centered>Tasks linked to this lead will appear here.</Centered> },
          { value: 'notes', label: 'Notes', content: <Centered>Notes for this lead will appear here.</Centered> },
        ]}
        detailsTitle="Lead Details"
        details={
          <>
            {lead.contact_name && (
              <DetailLine label="Contact:">
                <RecordLink kind="contacts" id={lead.contact_id} name={lead.contact_name} />
              </DetailLine>
            )}
            {lead.company_name && (
              <DetailLine label="Company:">
                <RecordLink kind="companies" id={lead.company_id} name={lead.company_name} />
              </DetailLine>
            )}
            {sourceLabel && <DetailLine label="Source:">{sourceLabel}</DetailLine>}
            {lead.owner_name && <DetailLine label="Owner:">{lead.owner_name}</DetailLine>}
            <DetailLine label="Created:">{createdDate(lead.created_at)}</DetailLine>
            {lead.sub_status && (
              <DetailLine label="Sub-status:">
                <Badge variant="secondary">{lead.sub_status}</Badge>
              </DetailLine>
            )}
          </>
        }
      />
      <EditLeadDialog lead={lead} open={editing} onOpenChange={setEditing} />
    </div>
  );
}
