import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function CompanyDetailPage() {
  return <PlaceholderPage title="Company" />;
}
