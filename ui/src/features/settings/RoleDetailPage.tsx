import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function RoleDetailPage() {
  return <PlaceholderPage title="Role" />;
}
