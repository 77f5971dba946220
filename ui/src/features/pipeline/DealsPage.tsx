import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function DealsPage() {
  return <PlaceholderPage title="Deals" />;
}
