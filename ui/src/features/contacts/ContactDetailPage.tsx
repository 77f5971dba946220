import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function ContactDetailPage() {
  return <PlaceholderPage title="Contact" />;
}
