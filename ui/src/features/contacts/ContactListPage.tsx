import * as React from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { useContactsFull, useDeleteContact } from '@/hooks/commands';
import type { ContactFull } from '@/lib/types';
import { EmailChips, LocationSummary, PhoneChips, SocialChips } from '../child-lists/chips';
import { ListHeader, RowDeleteMenu } from '../child-lists/RecordPage';
import { ContactSheet, newContactState } from './ContactSheet';

export function ContactListPage() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [search, setSearch] = React.useState('');
  const [sheetOpen, setSheetOpen] = React.useState(false);
  const [sheet, setSheet] = React.useState(newContactState);
  const contacts = useContactsFull(search);
  const deleteContact = useDeleteContact();

  const remove = (id: string) => {
    const refresh = () => void client.invalidateQueries({ queryKey: ['contacts-full'] });
    // Marked stale at once and again once the delete has answered: two calls
    // in flight are not bound to arrive in the order they were sent.
    deleteContact.mutate(id, { onSettled: refresh });
    refresh();
  };

  const columns: ColumnDef<ContactFull>[] = [
    {
      key: '_name',
      label: 'Name',
      width: 200,
      sortable: true,
      render: (c) => (
        <div>
          <div className="font-medium">
            {c.first_name} {c.last_name}
          </div>
          {c.company_name ? <div className="text-xs text-muted-foreground">{c.company_name}</div> : null}
        </div>
      ),
    },
    { key: '_email', label: 'Email', width: 240, render: (c) => <EmailChips emails={c.emails} fallback={c.email} /> },
    { key: '_phone', label: 'Phone', width: 220, render: (c) => <PhoneChips phones={c.phones} fallback={c.phone} /> },
    { key: 'job_title', label: 'Job Title', width: 130, render: (c) => c.job_title ?? '' },
    {
      key: '_location',
      label: 'Location',
      width: 160,
      render: (c) => <LocationSummary addresses={c.addresses} fallback={c.city} />,
    },
    { key: '_social', label: 'Social', width: 160, render: (c) => <SocialChips socials={c.socials} /> },
    { key: '_actions', label: '', width: 50, render: (c) => <RowDeleteMenu onDelete={() => remove(c.id)} /> },
  ];

  const openChange = (open: boolean) => {
    setSheetOpen(open);
    if (!open) setSheet(newContactState());
  };

  return (
    <div className="space-y-4">
      <ListHeader
        title="Contacts"
        addLabel="Add Contact"
        onAdd={() => setSheetOpen(true)}
        search={search}
        onSearch={setSearch}
        placeholder="Search contacts..."
      />
      {contacts.isPending && contacts.fetchStatus !== 'idle' ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : (
        <DataTable
          data={contacts.data ?? []}
          columns={columns}
          getRowKey={(c) => c.id}
          onRowClick={(c) => navigate(`/contacts/${encodeURIComponent(c.id)}`)}
        />
      )}
      <ContactSheet
        mode="create"
        open={sheetOpen}
        onOpenChange={openChange}
        state={sheet}
        onStateChange={setSheet}
        onDone={() => openChange(false)}
      />
    </div>
  );
}
