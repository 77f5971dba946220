import * as React from 'react';
import { Outlet } from 'react-router';
import { PanelLeftOpen } from 'lucide-react';
import { useUiStore } from '@/lib/stores';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { SearchPalette } from './SearchPalette';

export function AppLayout() {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUiStore((s) => s.toggleSidebar);
  const [searchOpen, setSearchOpen] = React.useState(false);

  React.useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'k' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        setSearchOpen(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div data-slot="app-layout" className="flex h-screen w-screen overflow-hidden">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar onOpenSearch={() => setSearchOpen(true)} />
        <main className="flex-1 overflow-auto bg-surface-secondary p-6">
          <Outlet />
        </main>
      </div>
      <SearchPalette open={searchOpen} onOpenChange={setSearchOpen} />
      {collapsed && (
        <button
          type="button"
          aria-label="Show Sidebar"
          onClick={toggleSidebar}
          className="fixed bottom-4 left-4 z-40 flex size-10 items-center justify-center rounded-full bg-sidebar-bg text-sidebar-text-active shadow-lg cursor-pointer"
        >
          <PanelLeftOpen className="size-4" />
        </button>
      )}
    </div>
  );
}
