import * as React from 'react';
import { Link, useLocation } from 'react-router';
import { Check, ChevronDown, LogOut, PanelLeftClose, Plus, RefreshCw, Settings } from 'lucide-react';
import { cn } from '@/lib/cn';
import { useUiStore, useWorkspaceStore } from '@/lib/stores';
import { useCreateWorkspace, useWorkspaces } from '@/hooks/commands';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
  Separator,
} from '@/components/ui';
import { Field, FormDialog, useOpenedWith } from '@/components/form';
import { SIDEBAR_NAV, isNavActive } from './nav';
import { signOut } from './signOut';

function NavLinkRow({ to, icon: Icon, label, pathname }: { to: string; icon: React.ElementType; label: string; pathname: string }) {
  const active = isNavActive(to, pathname);
  return (
    <Link
      to={to}
      data-active={active ? 'true' : undefined}
      aria-current={active ? 'page' : undefined}
      className={cn(
        'flex items-center gap-3 rounded-md px-3 py-2 text-sm transition-colors',
        active ? 'bg-sidebar-active text-sidebar-text-active' : 'text-sidebar-text hover:bg-sidebar-hover hover:text-sidebar-text-active',
      )}
    >
      <Icon className="size-4" />
      {label}
    </Link>
  );
}

function CreateWorkspaceDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const [name, setName] = React.useState('');
  const create = useCreateWorkspace();
  const busy = React.useRef(false);
  const trimmed = name.trim();
  // "Cancel" keeps the name for the next opening; a discarded close goes back to what it opened with.
  const typed = useOpenedWith(open, name);

  const submit = async () => {
    if (!trimmed || busy.current) return;
    busy.current = true;
    try {
      const ws = await create.mutateAsync(trimmed);
      useWorkspaceStore.getState().setActiveWorkspace(ws.id, ws.name);
      setName('');
      onOpenChange(false);
    } catch (e) {
      console.error('Failed to create workspace:', e);
    } finally {
      busy.current = false;
    }
  };

  return (
    <FormDialog
      title="Create New Workspace"
      open={open}
      onOpenChange={onOpenChange}
      unsaved={typed.unsaved}
      onDiscard={() => setName(typed.openedWith)}
      onSubmit={() => void submit()}
      error={null}
      submitLabel={create.isPending ? 'Creating...' : 'Create'}
      cancelLabel="Cancel"
      disabled={!trimmed || create.isPending}
    >
      <Field id="workspace-name" label="Workspace Name">
        <Input id="workspace-name" placeholder="My Workspace" value={name} onChange={(e) => setName(e.target.value)} autoFocus />
      </Field>
    </FormDialog>
  );
}

export function Sidebar() {
  const { pathname } = useLocation();
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUiStore((s) => s.toggleSidebar);
  const activeId = useWorkspaceStore((s) => s.activeWorkspaceId);
  const activeName = useWorkspaceStore((s) => s.activeWorkspaceName);
  const workspaces = useWorkspaces();
  const [createOpen, setCreateOpen] = React.useState(false);

  return (
    <aside
      data-slot="sidebar"
      data-collapsed={collapsed ? 'true' : undefined}
      className={cn(
        'flex h-full shrink-0 flex-col overflow-hidden bg-sidebar-bg text-sidebar-text transition-[width] duration-200',
        collapsed ? 'w-0' : 'w-60',
      )}
    >
      {!collapsed && (
        <>
          <div className="border-b border-sidebar-hover p-3">
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <button
                  type="button"
                  data-slot="workspace-button"
                  className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm font-semibold text-sidebar-text-active hover:bg-sidebar-hover cursor-pointer"
                >
                  <span className="min-w-0 flex-1 truncate" title={activeName ?? 'Dorvane'}>{activeName ?? 'Dorvane'}</span>
                  <ChevronDown className="size-4 shrink-0" />
                </button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="start" className="w-56">
                {(workspaces.data ?? []).map((ws) => (
                  <DropdownMenuItem
                    key={ws.id}
                    className={cn(ws.id === activeId && 'bg-accent')}
                    onSelect={() => useWorkspaceStore.getState().setActiveWorkspace(ws.id, ws.name)}
                  >
                    <span className="min-w-0 flex-1 truncate" title={ws.name}>{ws.name}</span>
                    {ws.id === activeId && <Check className="size-4" />}
                  </DropdownMenuItem>
                ))}
                <DropdownMenuSeparator />
                <DropdownMenuItem className="text-muted-foreground" onSelect={() => setCreateOpen(true)}>
                  <Plus className="size-4" />
                  Create New Workspace
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </div>
          <nav className="flex flex-1 flex-col gap-0.5 overflow-y-auto p-3">
            {SIDEBAR_NAV.map((entry) => (
              <NavLinkRow key={entry.to} {...entry} pathname={pathname} />
            ))}
          </nav>
          <Separator className="bg-sidebar-hover" />
          <div className="flex flex-col gap-0.5 p-3">
            <NavLinkRow to="/settings/sync" icon={RefreshCw} label="Sync" pathname={pathname} />
            <NavLinkRow to="/settings" icon={Settings} label="Settings" pathname={pathname} />
            <button
              type="button"
              onClick={toggleSidebar}
              className="flex items-center gap-3 rounded-md px-3 py-2 text-sm text-sidebar-text hover:bg-sidebar-hover hover:text-sidebar-text-active cursor-pointer"
            >
              <PanelLeftClose className="size-4" />
              Hide Sidebar
            </button>
            <button
              type="button"
              onClick={() => void signOut()}
              className="flex items-center gap-3 rounded-md px-3 py-2 text-sm text-muted-foreground hover:bg-sidebar-hover hover:text-sidebar-text-active cursor-pointer"
            >
              <LogOut className="size-4" />
              Sign Out
            </button>
          </div>
        </>
      )}
      <CreateWorkspaceDialog open={createOpen} onOpenChange={setCreateOpen} />
    </aside>
  );
}
