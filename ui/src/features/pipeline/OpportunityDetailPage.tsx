import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function OpportunityDetailPage() {
  return <PlaceholderPage title="Opportunity" />;
}
