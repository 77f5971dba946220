import { useState } from 'react';
import { useNavigate } from 'react-router';
import { Plus, Trash2 } from 'lucide-react';
import { useDeleteInvoice, useInvoices } from '@/hooks/commands';
import { cn } from '@/lib/cn';
import { Badge, Button, Tabs, TabsList, TabsTrigger } from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { RowMenu } from '@/components/RowMenu';
import type { Invoice } from '@/lib/types';
import { INVOICE_STATUS_COLORS, statusLabel } from './invoiceModel';
import { formatAmount } from '@/lib/format';
import { NewInvoiceDialog } from './NewInvoiceDialog';

const TABS = [
  ['all', 'All'], ['draft', 'Draft'], ['sent', 'Sent'], ['paid', 'Paid'], ['overdue', 'Overdue'],
] as const;

export function InvoiceStatusBadge({ status }: { status: string }) {
  return (
    <Badge variant="ghost" data-status={status} className={cn(INVOICE_STATUS_COLORS[status] ?? INVOICE_STATUS_COLORS.draft)}>
      {statusLabel(status)}
    </Badge>
  );
}

function invoiceColumns(remove: (inv: Invoice) => void): ColumnDef<Invoice>[] {
  return [
    { key: 'invoice_number', label: 'Invoice #', width: 130, render: (inv) => <LongText text={inv.invoice_number} className="font-mono" /> },
    { key: '_bill_to', label: 'Bill To', width: 220, render: (inv) => <LongText text={inv.company_name || inv.contact_name || '-'} lines={2} /> },
    { key: 'total', label: 'Amount', width: 140, render: (inv) => <LongText text={formatAmount(inv.total, inv.currency)} /> },
    { key: 'status', label: 'Status', width: 110, render: (inv) => <InvoiceStatusBadge status={inv.status} /> },
    { key: 'issue_date', label: 'Issue Date', width: 120, render: (inv) => inv.issue_date || '-' },
    { key: 'due_date', label: 'Due Date', width: 120, render: (inv) => inv.due_date || '-' },
    {
      key: '_actions',
      label: '',
      width: 50,
      render: (inv) => (
        <RowMenu label="Invoice actions" items={[{ label: 'Delete', icon: Trash2, onSelect: () => remove(inv), destructive: true }]} />
      ),
    },
  ];
}

export function InvoicesPage() {
  const [tab, setTab] = useState('all');
  const [dialog, setDialog] = useState(false);
  const invoices = useInvoices(tab === 'all' ? null : tab);
  const remove = useDeleteInvoice();
  const navigate = useNavigate();
  const rows = invoices.data ?? [];

  return (
    <div className="space-y-6">
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">Invoices</h1>
        <Button onClick={() => setDialog(true)}>
          <Plus /> New Invoice
        </Button>
      </div>
      <Tabs value={tab} onValueChange={setTab}>
        <TabsList>
          {TABS.map(([value, label]) => <TabsTrigger key={value} value={value}>{label}</TabsTrigger>)}
        </TabsList>
      </Tabs>
      {remove.error && <p role="alert" className="text-sm text-destructive">{String(remove.error)}</p>}
      {invoices.isLoading ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : (
        <DataTable
          data={rows}
          columns={invoiceColumns((inv) => remove.mutate(inv.id))}
          getRowKey={(inv) => inv.id}
          onRowClick={(inv) => navigate('/invoices/' + encodeURIComponent(inv.id))}
          rowAttributes={(inv) => ({ 'data-invoice': inv.id })}
          empty="No invoices"
        />
      )}
      <NewInvoiceDialog open={dialog} onOpenChange={setDialog} />
    </div>
  );
}
