import * as React from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { MoreHorizontal, Plus, Search, Trash2 } from 'lucide-react';
import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Input,
} from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { useContactsFull, useDeleteContact } from '@/hooks/commands';
import type { ContactFull } from '@/lib/types';
import { EmailChips, LocationSummary, PhoneChips, SocialChips } from '../child-lists/chips';
import { ContactSheet, newContactState } from './ContactSheet';

/** The row menu with its one "Delete" item; clicks never reach the row. */
export function RowDeleteMenu({ onDelete }: { onDelete: () => void }) {
  return (
    <div onClick={(e) => e.stopPropagation()}>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon-sm" aria-label="Row actions">
            <MoreHorizontal />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem variant="destructive" onSelect={onDelete}>
            <Trash2 />
            Delete
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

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
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">Contacts</h1>
        <Button onClick={() => setSheetOpen(true)}>
          <Plus />
          Add Contact
        </Button>
      </div>
      <div className="relative max-w-sm">
        <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
        <Input
          className="bg-background pl-9"
          placeholder="Search contacts..."
          aria-label="Search contacts"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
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
