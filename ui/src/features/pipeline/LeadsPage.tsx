import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function LeadsPage() {
  return <PlaceholderPage title="Leads" />;
}
