import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function ProfilePage() {
  return <PlaceholderPage title="Profile" />;
}
