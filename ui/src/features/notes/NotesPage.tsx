import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function NotesPage() {
  return <PlaceholderPage title="Notes" />;
}
