import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function ProductsPage() {
  return <PlaceholderPage title="Products" />;
}
