import type { ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { useContactsFull, useDeleteContact } from '@/hooks/commands';
import type { ContactFull } from '@/lib/types';
import { EmailChips, LocationSummary, PhoneChips, SocialChips } from '../child-lists/chips';
import { OwnerListPage } from '../child-lists/OwnerPages';
import { ContactSheet, newContactState } from './ContactSheet';

const COLUMNS: ColumnDef<ContactFull>[] = [
  {
    key: '_name',
    label: 'Name',
    width: 200,
    sortable: true,
    render: (c) => (
      <div className="min-w-0">
        <LongText text={[c.first_name, c.last_name]} lines={2} className="font-medium" />
        {c.company_name ? <LongText text={c.company_name} className="text-xs text-muted-foreground" /> : null}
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
];

export function ContactListPage() {
  return (
    <OwnerListPage
      owner="contact"
      title="Contacts"
      addLabel="Add Contact"
      placeholder="Search contacts..."
      useRows={useContactsFull}
      useDelete={useDeleteContact}
      columns={COLUMNS}
      newState={newContactState}
      Sheet={ContactSheet}
    />
  );
}
