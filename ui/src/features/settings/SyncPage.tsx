import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function SyncPage() {
  return <PlaceholderPage title="Sync" />;
}
