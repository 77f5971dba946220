import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function DealDetailPage() {
  return <PlaceholderPage title="Deal" />;
}
