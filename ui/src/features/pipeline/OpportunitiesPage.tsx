import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function OpportunitiesPage() {
  return <PlaceholderPage title="Opportunities" />;
}
