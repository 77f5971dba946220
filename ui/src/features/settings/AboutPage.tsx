import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function AboutPage() {
  return <PlaceholderPage title="About" />;
}
