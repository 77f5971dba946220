import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function InvoicingSettingsPage() {
  return <PlaceholderPage title="Invoicing" />;
}
