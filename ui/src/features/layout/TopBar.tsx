import { Search } from 'lucide-react';
import { Button } from '@/components/ui';
import { SyncIndicator } from './SyncIndicator';

export function TopBar({ onOpenSearch }: { onOpenSearch(): void }) {
  return (
    <header className="flex h-14 shrink-0 items-center gap-4 border-b border-surface-border bg-surface-primary px-4">
      <div className="flex-1" />
      <Button variant="outline" className="w-72 justify-start text-muted-foreground" onClick={onOpenSearch}>
        <Search className="size-4" />
        <span className="flex-1 text-left">Search...</span>
        <kbd className="rounded border bg-muted px-1.5 font-mono text-[10px]">Ctrl+K</kbd>
      </Button>
      <div className="flex flex-1 justify-end">
        <SyncIndicator />
      </div>
    </header>
  );
}
