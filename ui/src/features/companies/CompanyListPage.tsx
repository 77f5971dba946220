import * as React from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { useCompaniesFull, useDeleteCompany } from '@/hooks/commands';
import type { CompanyFull } from '@/lib/types';
import { EmailChips, LocationSummary, PhoneChips, SocialChips, WebsiteChip } from '../child-lists/chips';
import { ListHeader, RowDeleteMenu } from '../child-lists/RecordPage';
import { CompanySheet, newCompanyState } from './CompanySheet';

export function CompanyListPage() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [search, setSearch] = React.useState('');
  const [sheetOpen, setSheetOpen] = React.useState(false);
  const [sheet, setSheet] = React.useState(newCompanyState);
  const companies = useCompaniesFull(search);
  const deleteCompany = useDeleteCompany();

  const remove = (id: string) => {
    const refresh = () => void client.invalidateQueries({ queryKey: ['companies-full'] });
    // Marked stale at once and again once the delete has answered: two calls
    // in flight are not bound to arrive in the order they were sent.
    deleteCompany.mutate(id, { onSettled: refresh });
    refresh();
  };

  const columns: ColumnDef<CompanyFull>[] = [
    {
      key: '_name',
      label: 'Name',
      width: 200,
      sortable: true,
      render: (c) => (
        <div>
          <div className="font-medium">{c.name}</div>
          {c.domain ? <div className="text-xs text-muted-foreground">{c.domain}</div> : null}
        </div>
      ),
    },
    { key: '_email', label: 'Email', width: 240, render: (c) => <EmailChips emails={c.emails} /> },
    { key: '_phone', label: 'Phone', width: 220, render: (c) => <PhoneChips phones={c.phones} /> },
    { key: 'industry', label: 'Industry', width: 130, sortable: true, render: (c) => c.industry ?? '' },
    { key: 'size', label: 'Size', width: 80 },
    { key: '_website', label: 'Website', width: 160, render: (c) => <WebsiteChip website={c.website} /> },
    { key: '_location', label: 'Location', width: 160, render: (c) => <LocationSummary addresses={c.addresses} /> },
    { key: '_social', label: 'Social', width: 160, render: (c) => <SocialChips socials={c.socials} /> },
    {
      key: '_manager',
      label: 'Contact',
      width: 120,
      render: (c) =>
        c.manager_name ? <span className="text-xs">{c.manager_name}</span> : <span className="text-muted-foreground">-</span>,
    },
    { key: '_actions', label: '', width: 50, render: (c) => <RowDeleteMenu onDelete={() => remove(c.id)} /> },
  ];

  const openChange = (open: boolean) => {
    setSheetOpen(open);
    if (!open) setSheet(newCompanyState());
  };

  return (
    <div className="space-y-4">
      <ListHeader
        title="Companies"
        addLabel="Add Company"
        onAdd={() => setSheetOpen(true)}
        search={search}
        onSearch={setSearch}
        placeholder="Search companies..."
      />
      {companies.isPending && companies.fetchStatus !== 'idle' ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : (
        <DataTable
          data={companies.data ?? []}
          columns={columns}
          getRowKey={(c) => c.id}
          onRowClick={(c) => navigate(`/companies/${encodeURIComponent(c.id)}`)}
        />
      )}
      <CompanySheet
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
