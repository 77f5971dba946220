import { Link, Outlet, useLocation, useNavigate } from 'react-router';
import {
  ArrowLeft,
  FileUp,
  Info,
  Mail,
  Package,
  Receipt,
  RefreshCw,
  Shield,
  User,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { Button } from '@/components/ui';
import { cn } from '@/lib/cn';
import { isNavActive } from '@/features/layout/nav';

export interface SettingsNavEntry {
  to: string;
  icon: LucideIcon;
  label: string;
}

export const SETTINGS_NAV: ReadonlyArray<{ title: string; entries: SettingsNavEntry[] }> = [
  {
    title: 'User',
    entries: [
      { to: '/settings/profile', icon: User, label: 'Profile' },
      { to: '/settings/google', icon: Mail, label: 'Google' },
    ],
  },
  {
    title: 'Workspace',
    entries: [
      { to: '/settings/members', icon: Users, label: 'Members' },
      { to: '/settings/roles', icon: Shield, label: 'Roles' },
      { to: '/settings/import', icon: FileUp, label: 'Import Data' },
      { to: '/settings/products', icon: Package, label: 'Products' },
      { to: '/settings/invoicing', icon: Receipt, label: 'Invoicing' },
    ],
  },
  {
    title: 'Other',
    entries: [
      { to: '/settings/sync', icon: RefreshCw, label: 'Sync' },
      { to: '/settings/about', icon: Info, label: 'About' },
    ],
  },
];

export function SettingsLayout() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  return (
    // The main area pads its pages; the settings frame fills it edge to edge instead.
    <div data-slot="settings-layout" className="-m-6 flex h-[calc(100%+3rem)] min-h-0">
      <nav aria-label="Settings" className="w-56 shrink-0 overflow-y-auto border-r bg-background p-3">
        <div className="mb-4 flex items-center gap-1">
          <Button variant="ghost" size="icon-sm" aria-label="Back" onClick={() => navigate('/')}>
            <ArrowLeft />
          </Button>
          <h2 className="text-lg font-semibold">Settings</h2>
        </div>
        {SETTINGS_NAV.map((group) => (
          <div key={group.title} className="mb-4">
            <div className="px-2 pb-1 text-xs font-medium tracking-wider text-muted-foreground uppercase">
              {group.title}
            </div>
            {group.entries.map(({ to, icon: Icon, label }) => {
              const active = isNavActive(to, pathname);
              return (
                <Link
                  key={to}
                  to={to}
                  aria-current={active ? 'page' : undefined}
                  className={cn(
                    'flex items-center gap-2 rounded-md px-2 py-1.5 text-sm',
                    active ? 'bg-accent font-medium text-accent-foreground' : 'text-muted-foreground hover:text-foreground',
                  )}
                >
                  <Icon className="size-4" />
                  {label}
                </Link>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="min-w-0 flex-1 overflow-y-auto p-6">
        <Outlet />
      </div>
    </div>
  );
}
