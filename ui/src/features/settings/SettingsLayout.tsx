import { Outlet } from 'react-router';

// Placeholder: replaced by the real settings frame (its own navigation beside the outlet).
export function SettingsLayout() {
  return (
    <div data-placeholder="true">
      <Outlet />
    </div>
  );
}
