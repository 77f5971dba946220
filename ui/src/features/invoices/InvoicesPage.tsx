import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function InvoicesPage() {
  return <PlaceholderPage title="Invoices" />;
}
