import { useNavigate } from 'react-router';
import { ArrowLeft, Pencil, Plus, Search, Trash2 } from 'lucide-react';
import { Button, Input } from '@/components/ui';
import { RowMenu } from '@/components/RowMenu';
import { LongText } from '@/components/LongText';

// The parts the contact and company pages share: the list page's header and
// search, the row menu, and the detail page's header.

export function ListHeader({ title, addLabel, onAdd, search, onSearch, placeholder }: {
  title: string;
  addLabel: string;
  onAdd: () => void;
  search: string;
  onSearch: (text: string) => void;
  placeholder: string;
}) {
  return (
    <>
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">{title}</h1>
        <Button onClick={onAdd}>
          <Plus />
          {addLabel}
        </Button>
      </div>
      <div className="relative max-w-sm">
        <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
        <Input
          className="bg-background pl-9"
          placeholder={placeholder}
          aria-label={placeholder.replace(/\.+$/, '')}
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
      </div>
    </>
  );
}

/** The row menu with its one "Delete" item. */
export function RowDeleteMenu({ onDelete }: { onDelete: () => void }) {
  return <RowMenu items={[{ label: 'Delete', icon: Trash2, onSelect: onDelete, destructive: true }]} />;
}

export function DetailHeader({ title, subtitle, backTo, what, canEdit, waitingFor, onEdit, onDelete }: {
  /** The record's name, or its parts (first and last name), each isolated for direction. */
  title: string | readonly string[];
  subtitle?: string | null;
  backTo: string;
  what: string;
  /** False until everything the edit sheet copies has loaded. */
  canEdit: boolean;
  waitingFor: string | null;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const navigate = useNavigate();
  return (
    <div className="flex items-start gap-3">
      <Button variant="ghost" size="icon" aria-label={`Back to ${what}s`} onClick={() => navigate(backTo)}>
        <ArrowLeft />
      </Button>
      <div className="min-w-0 flex-1">
        {/* A long name stops after two lines; its whole text is the heading's title. */}
        <LongText as="h1" lines={2} text={title} className="text-2xl font-bold" />
        {subtitle ? <LongText as="p" lines={2} text={subtitle} className="text-muted-foreground" /> : null}
      </div>
      <Button variant="outline" onClick={onEdit} disabled={!canEdit} title={canEdit ? undefined : (waitingFor ?? 'Loading...')}>
        <Pencil />
        Edit
      </Button>
      <Button variant="destructive" size="icon" aria-label={`Delete ${what}`} onClick={onDelete}>
        <Trash2 />
      </Button>
    </div>
  );
}
