import { Card, CardContent } from '@/components/ui';
import { useContact, useDeleteContact, useGmailThreads, useGoogleAuthStatus } from '@/hooks/commands';
import { cn } from '@/lib/cn';
import { LaterTab, OwnerDetailPage } from '../child-lists/OwnerPages';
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
  const google = useGoogleAuthStatus();
  const connected = google.data?.connected === true;
  return (
    <OwnerDetailPage
      owner="contact"
      useRecord={useContact}
      useDelete={useDeleteContact}
      notFound="Contact not found"
      title={(c) => [c.first_name, c.last_name]}
      subtitle={(c) => c.job_title}
      tabs={(c, lists) => [
        ...(connected
          ? [{ value: 'emails', label: 'Emails', content: <GmailThreads address={gmail_address(lists.emails, c.email)} /> }]
          : []),
        { value: 'tasks', label: 'Tasks', content: <LaterTab>Tasks linked to this contact will appear here</LaterTab> },
        { value: 'notes', label: 'Notes', content: <LaterTab>Notes linked to this contact will appear here</LaterTab> },
      ]}
      legacy={(c) => ({ phone: c.phone, email: c.email })}
      newState={newContactState}
      editState={editContactState}
      Sheet={ContactSheet}
    />
  );
}
