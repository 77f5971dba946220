import * as React from 'react';
import { useNavigate, useParams } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { ActivityFeed } from '@/components/ActivityFeed';
import { Card, CardContent, Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui';
import { useContact, useDeleteContact, useGmailThreads, useGoogleAuthStatus } from '@/hooks/commands';
import { cn } from '@/lib/cn';
import { AddressesCard, CreatedCard, EmailsCard, PhonesCard, SocialCard } from '../child-lists/cards';
import { DetailHeader } from '../child-lists/RecordPage';
import { listsForEdit, useChildLists } from '../child-lists/useChildLists';
import { ContactSheet, editContactState, newContactState } from './ContactSheet';
import { gmail_address } from './own-fields';
import { decode_character_references } from './plain-text';

function GmailThreads({ address }: { address: string }) {
  const threads = useGmailThreads(address);
  if (!address) return <p className="text-sm text-muted-foreground">Add an email address to see Gmail threads</p>;
  const list = threads.data ?? [];
  if (list.length === 0) return <p className="text-sm text-muted-foreground">No emails found for {address}</p>;
  // Everything from the mailbox is rendered as text nodes, never as markup.
  return (
    <div className="space-y-2">
      {list.map((thread) => (
        <Card key={thread.id} data-thread={thread.id}>
          <CardContent className="space-y-1 py-3">
            <div className="flex items-baseline justify-between gap-3">
              <span className={cn('font-medium', !thread.unread && 'text-muted-foreground')}>
                {thread.subject || '(No subject)'}
              </span>
              <span className="shrink-0 text-xs text-muted-foreground">{thread.date}</span>
            </div>
            <div className="text-xs text-muted-foreground">{thread.from}</div>
            <p className="line-clamp-2 text-sm">{decode_character_references(thread.snippet)}</p>
          </CardContent>
        </Card>
      ))}
    </div>
  );
}

export function ContactDetailPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const client = useQueryClient();
  const contact = useContact(id);
  const lists = useChildLists('contact', id);
  const google = useGoogleAuthStatus();
  const deleteContact = useDeleteContact();
  const [editOpen, setEditOpen] = React.useState(false);
  const [sheet, setSheet] = React.useState(newContactState);

  if (contact.isPending && contact.fetchStatus !== 'idle') {
    return <p className="text-sm text-muted-foreground">Loading...</p>;
  }
  const c = contact.data;
  if (!c) return <p className="text-sm text-muted-foreground">Contact not found</p>;

  const connected = google.data?.connected === true;
  const address = gmail_address(lists.emails, c.email);

  const startEdit = () => {
    if (!lists.allLoaded) return;
    setSheet(editContactState(c, listsForEdit(lists)));
    setEditOpen(true);
  };

  const remove = async () => {
    try {
      await deleteContact.mutateAsync(c.id);
      await client.invalidateQueries({ queryKey: ['contacts-full'] });
      navigate('/contacts');
    } catch {
      // A failed delete leaves the page as it is.
    }
  };

  return (
    <div className="space-y-6">
      <DetailHeader
        title={`${c.first_name} ${c.last_name}`}
        subtitle={c.job_title}
        backTo="/contacts"
        what="contact"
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
              {connected ? <TabsTrigger value="emails">Emails</TabsTrigger> : null}
              <TabsTrigger value="tasks">Tasks</TabsTrigger>
              <TabsTrigger value="notes">Notes</TabsTrigger>
            </TabsList>
            <TabsContent value="activity">
              <ActivityFeed entityType="contact" entityId={c.id} />
            </TabsContent>
            {connected ? (
              <TabsContent value="emails">
                <GmailThreads address={address} />
              </TabsContent>
            ) : null}
            <TabsContent value="tasks">
              <p className="text-sm text-muted-foreground">Tasks linked to this contact will appear here</p>
            </TabsContent>
            <TabsContent value="notes">
              <p className="text-sm text-muted-foreground">Notes linked to this contact will appear here</p>
            </TabsContent>
          </Tabs>
        </div>
        <div className="space-y-4">
          <PhonesCard phones={lists.phones} legacy={c.phone} />
          <EmailsCard emails={lists.emails} legacy={c.email} />
          <SocialCard socials={lists.socials} />
          <AddressesCard addresses={lists.addresses} />
          <CreatedCard createdAt={c.created_at} />
        </div>
      </div>

      <ContactSheet
        mode="edit"
        open={editOpen}
        onOpenChange={setEditOpen}
        state={sheet}
        onStateChange={setSheet}
        contactId={c.id}
        onDone={() => setEditOpen(false)}
      />
    </div>
  );
}
