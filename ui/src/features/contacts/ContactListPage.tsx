import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function ContactListPage() {
  return <PlaceholderPage title="Contacts" />;
}
