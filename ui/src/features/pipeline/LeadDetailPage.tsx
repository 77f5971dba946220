import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function LeadDetailPage() {
  return <PlaceholderPage title="Lead" />;
}
