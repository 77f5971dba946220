import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function CompanyListPage() {
  return <PlaceholderPage title="Companies" />;
}
