import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function ImportPage() {
  return <PlaceholderPage title="Import" />;
}
