import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function InvoiceEditorPage() {
  return <PlaceholderPage title="Invoice" />;
}
