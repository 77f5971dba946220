import {
  Building2,
  Calendar,
  CheckSquare,
  Handshake,
  LayoutDashboard,
  Receipt,
  StickyNote,
  Target,
  UserPlus,
  Users,
  type LucideIcon,
} from 'lucide-react';

export interface NavEntry {
  to: string;
  icon: LucideIcon;
  label: string;
}

export const SIDEBAR_NAV: NavEntry[] = [
  { to: '/', icon: LayoutDashboard, label: 'Dashboard' },
  { to: '/leads', icon: UserPlus, label: 'Leads' },
  { to: '/contacts', icon: Users, label: 'Contacts' },
  { to: '/companies', icon: Building2, label: 'Companies' },
  { to: '/opportunities', icon: Target, label: 'Opportunities' },
  { to: '/deals', icon: Handshake, label: 'Deals' },
  { to: '/tasks', icon: CheckSquare, label: 'Tasks' },
  { to: '/notes', icon: StickyNote, label: 'Notes' },
  { to: '/calendar', icon: Calendar, label: 'Calendar' },
  { to: '/invoices', icon: Receipt, label: 'Invoices' },
];

/** An entry is active on its own path and below it; "/" only on exactly "/". */
export function isNavActive(to: string, pathname: string): boolean {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  if (to === '/') return path === '/';
  const a = path.toLowerCase();
  const b = to.toLowerCase();
  return a === b || a.startsWith(b + '/');
}

/**
 * Where a search hit opens. Only kinds with a screen navigate; the id is one
 * encoded path segment. Tasks and notes have list screens only.
 */
export function searchResultPath(entityType: string, entityId: string): string | null {
  const id = encodeURIComponent(entityId);
  switch (entityType) {
    case 'contact':
      return `/contacts/${id}`;
    case 'company':
      return `/companies/${id}`;
    case 'deal':
      return `/deals/${id}`;
    case 'task':
      return '/tasks';
    case 'note':
      return '/notes';
    default:
      return null;
  }
}

export const SEARCH_RESULT_ICONS: Record<string, LucideIcon> = {
  contact: Users,
  company: Building2,
  deal: Handshake,
  task: CheckSquare,
  note: StickyNote,
};
