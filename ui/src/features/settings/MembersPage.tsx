import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function MembersPage() {
  return <PlaceholderPage title="Members" />;
}
