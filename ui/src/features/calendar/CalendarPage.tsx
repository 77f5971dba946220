import { PlaceholderPage } from '@/components/PlaceholderPage';

// Placeholder: replaced by the real screen.
export function CalendarPage() {
  return <PlaceholderPage title="Calendar" />;
}
