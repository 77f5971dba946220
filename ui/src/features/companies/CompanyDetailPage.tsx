import * as React from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { Building2, ExternalLink, User } from 'lucide-react';
import { ActivityFeed } from '@/components/ActivityFeed';
import {
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@/components/ui';
import { useCompany, useDeleteCompany } from '@/hooks/commands';
import { AddressesCard, CreatedCard, EmailsCard, OutsideLink, PhonesCard, SocialCard } from '../child-lists/cards';
import { web_link } from '../child-lists/rows';
import { DetailHeader } from '../child-lists/RecordPage';
import { listsForEdit, useChildLists } from '../child-lists/useChildLists';
import { CompanySheet, editCompanyState, newCompanyState } from './CompanySheet';

function Line({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-wrap gap-1">
      <span className="text-muted-foreground">{label}</span>
      {children}
    </div>
  );
}

export function CompanyDetailPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const client = useQueryClient();
  const company = useCompany(id);
  const lists = useChildLists('company', id);
  const deleteCompany = useDeleteCompany();
  const [editOpen, setEditOpen] = React.useState(false);
  const [sheet, setSheet] = React.useState(newCompanyState);

  if (company.isPending && company.fetchStatus !== 'idle') {
    return <p className="text-sm text-muted-foreground">Loading...</p>;
  }
  const c = company.data;
  if (!c) return <p className="text-sm text-muted-foreground">Company not found</p>;

  const startEdit = () => {
    if (!lists.allLoaded) return;
    setSheet(editCompanyState(c, listsForEdit(lists)));
    setEditOpen(true);
  };

  const remove = async () => {
    try {
      await deleteCompany.mutateAsync(c.id);
      await client.invalidateQueries({ queryKey: ['companies-full'] });
      navigate('/companies');
    } catch {
      // A failed delete leaves the page as it is.
    }
  };

  return (
    <div className="space-y-6">
      <DetailHeader
        title={c.name}
        subtitle={c.industry}
        backTo="/companies"
        what="company"
        canEdit={lists.allLoaded}
        waitingFor={lists.error}
        onEdit={startEdit}
        onDelete={() => void remove()}
      />

      <div className="grid gap-6 lg:grid-cols-3">
        <div className="min-w-0 lg:col-span-2">
          <Tabs defaultValue="activity">
            <TabsList>
              <TabsTrigger value="activity">Activity</TabsTrigger>
              <TabsTrigger value="deals">Deals</TabsTrigger>
              <TabsTrigger value="contacts">Contacts</TabsTrigger>
            </TabsList>
            <TabsContent value="activity">
              <ActivityFeed entityType="company" entityId={c.id} />
            </TabsContent>
            <TabsContent value="deals">
              <p className="text-sm text-muted-foreground">Deals linked to this company will appear here</p>
            </TabsContent>
            <TabsContent value="contacts">
              <p className="text-sm text-muted-foreground">Contacts linked to this company will appear here</p>
            </TabsContent>
          </Tabs>
        </div>
        <div className="space-y-4">
          <Card data-card="Details">
            <CardHeader className="pb-2">
              <CardTitle className="flex items-center gap-2 text-sm">
                <Building2 className="size-4 text-muted-foreground" />
                Details
              </CardTitle>
            </CardHeader>
            <CardContent className="space-y-2 text-sm">
              {c.domain ? <Line label="Domain:">{c.domain}</Line> : null}
              {c.website ? (
                <Line label="Website:">
                  <OutsideLink kind="web" value={web_link(c.website)}>
                    {c.website}
                    <ExternalLink className="size-3 shrink-0" />
                  </OutsideLink>
                </Line>
              ) : null}
              {c.size ? <Line label="Size:">{c.size}</Line> : null}
              {c.description ? (
                <div>
                  <span className="text-muted-foreground">Description:</span>
                  <p className="whitespace-pre-wrap">{c.description}</p>
                </div>
              ) : null}
            </CardContent>
          </Card>
          {c.manager_name ? (
            <Card data-card="Associated Contact">
              <CardHeader className="pb-2">
                <CardTitle className="flex items-center gap-2 text-sm">
                  <User className="size-4 text-muted-foreground" />
                  Associated Contact
                </CardTitle>
              </CardHeader>
              <CardContent className="text-sm">
                <Link
                  className="text-primary underline-offset-4 hover:underline"
                  to={`/contacts/${encodeURIComponent(c.manager_contact_id ?? '')}`}
                >
                  {c.manager_name}
                </Link>
              </CardContent>
            </Card>
          ) : null}
          <PhonesCard phones={lists.phones} />
          <EmailsCard emails={lists.emails} />
          <SocialCard socials={lists.socials} />
          <AddressesCard addresses={lists.addresses} />
          <CreatedCard createdAt={c.created_at} />
        </div>
      </div>

      <CompanySheet
        mode="edit"
        open={editOpen}
        onOpenChange={setEditOpen}
        state={sheet}
        onStateChange={setSheet}
        companyId={c.id}
        onDone={() => setEditOpen(false)}
      />
    </div>
  );
}
