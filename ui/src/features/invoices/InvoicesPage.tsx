import { useState } from 'react';
import { useNavigate } from 'react-router';
import { Ellipsis, Plus, Trash2 } from 'lucide-react';
import { useDeleteInvoice, useInvoices } from '@/hooks/commands';
import { cn } from '@/lib/cn';
import {
  Badge, Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger,
  Table, TableBody, TableCell, TableHead, TableHeader, TableRow, Tabs, TabsList, TabsTrigger,
} from '@/components/ui';
import { INVOICE_STATUS_COLORS, formatMoney, statusLabel } from './invoiceModel';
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
      <div className="rounded-md border">
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>Invoice #</TableHead>
              <TableHead>Bill To</TableHead>
              <TableHead>Amount</TableHead>
              <TableHead>Status</TableHead>
              <TableHead>Issue Date</TableHead>
              <TableHead>Due Date</TableHead>
              <TableHead className="w-10" />
            </TableRow>
          </TableHeader>
          <TableBody>
            {invoices.isLoading ? (
              <TableRow><TableCell colSpan={7} className="text-center text-muted-foreground">Loading...</TableCell></TableRow>
            ) : rows.length === 0 ? (
              <TableRow><TableCell colSpan={7} className="text-center text-muted-foreground">No invoices</TableCell></TableRow>
            ) : (
              rows.map((inv) => (
                <TableRow key={inv.id} data-invoice={inv.id} className="cursor-pointer"
                  onClick={() => navigate('/invoices/' + encodeURIComponent(inv.id))}>
                  <TableCell className="font-mono">{inv.invoice_number}</TableCell>
                  <TableCell>{inv.company_name || inv.contact_name || '-'}</TableCell>
                  <TableCell>{formatMoney(inv.total, inv.currency)}</TableCell>
                  <TableCell><InvoiceStatusBadge status={inv.status} /></TableCell>
                  <TableCell>{inv.issue_date || '-'}</TableCell>
                  <TableCell>{inv.due_date || '-'}</TableCell>
                  <TableCell onClick={(e) => e.stopPropagation()}>
                    <DropdownMenu>
                      <DropdownMenuTrigger asChild>
                        <Button variant="ghost" size="icon-sm" aria-label="Invoice actions"><Ellipsis /></Button>
                      </DropdownMenuTrigger>
                      <DropdownMenuContent align="end">
                        <DropdownMenuItem className="text-destructive" onSelect={() => remove.mutate(inv.id)}>
                          <Trash2 /> Delete
                        </DropdownMenuItem>
                      </DropdownMenuContent>
                    </DropdownMenu>
                  </TableCell>
                </TableRow>
              ))
            )}
          </TableBody>
        </Table>
      </div>
      <NewInvoiceDialog open={dialog} onOpenChange={setDialog} />
    </div>
  );
}
