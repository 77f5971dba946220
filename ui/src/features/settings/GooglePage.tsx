import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function GooglePage() {
  return <PlaceholderPage title="Google" />;
}
