import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function TasksPage() {
  return <PlaceholderPage title="Tasks" />;
}
