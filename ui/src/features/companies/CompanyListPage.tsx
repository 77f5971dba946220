import type { ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { useCompaniesFull, useDeleteCompany } from '@/hooks/commands';
import type { CompanyFull } from '@/lib/types';
import { EmailChips, LocationSummary, PhoneChips, SocialChips, WebsiteChip } from '../child-lists/chips';
import { OwnerListPage } from '../child-lists/OwnerPages';
import { CompanySheet, newCompanyState } from './CompanySheet';

const COLUMNS: ColumnDef<CompanyFull>[] = [
  {
    key: '_name',
    label: 'Name',
    width: 200,
    sortable: true,
    render: (c) => (
      <div className="min-w-0">
        <LongText text={c.name} lines={2} className="font-medium" />
        {c.domain ? <LongText text={c.domain} className="text-xs text-muted-foreground" /> : null}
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
      c.manager_name ? <LongText text={c.manager_name} className="text-xs" /> : <span className="text-muted-foreground">-</span>,
  },
];

export function CompanyListPage() {
  return (
    <OwnerListPage
      owner="company"
      title="Companies"
      addLabel="Add Company"
      placeholder="Search companies..."
      useRows={useCompaniesFull}
      useDelete={useDeleteCompany}
      columns={COLUMNS}
      newState={newCompanyState}
      Sheet={CompanySheet}
    />
  );
}
