import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function RolesPage() {
  return <PlaceholderPage title="Roles" />;
}
