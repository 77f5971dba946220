import type { ComponentType } from 'react';
import { MoreHorizontal } from 'lucide-react';
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/components/ui';

export interface RowMenuItem {
  label: string;
  icon: ComponentType;
  onSelect: () => void;
  destructive?: boolean;
}

/** The menu at the end of a table row; its clicks never reach the row. */
export function RowMenu({ items, label = 'Row actions' }: { items: readonly RowMenuItem[]; label?: string }) {
  return (
    <div onClick={(e) => e.stopPropagation()}>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon-sm" aria-label={label}>
            <MoreHorizontal />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {items.map(({ label: text, icon: Icon, onSelect, destructive }) => (
            <DropdownMenuItem key={text} variant={destructive ? 'destructive' : 'default'} onSelect={onSelect}>
              <Icon />
              {text}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
