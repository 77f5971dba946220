import { useState } from 'react';
import { Plus, Trash2 } from 'lucide-react';
import { useCreateNote, useDeleteNote, useNotes } from '@/hooks/commands';
import { timeAgo } from '@/lib/format';
import { Button, Card, CardContent, Input, Textarea } from '@/components/ui';
import { Field, FormDialog, useOpenedWith } from '@/components/form';
import { LongText } from '@/components/LongText';

export function NotesPage() {
  const notes = useNotes();
  const create = useCreateNote();
  const remove = useDeleteNote();
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  // The dialog keeps its fields while closed; discarded, it goes back to what it opened with.
  const typed = useOpenedWith(open, { title, content });

  // Content is optional: an untouched or emptied field is sent as the empty text.
  async function submit() {
    if (title === '' || create.isPending) return;
    try {
      await create.mutateAsync({ title, body: content });
      setTitle('');
      setContent('');
      setOpen(false);
    } catch {
      // The dialog stays open with what was typed; the error shows below the fields.
    }
  }

  const list = notes.data ?? [];
  return (
    <div className="space-y-6">
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">Notes</h1>
        <Button onClick={() => { create.reset(); setOpen(true); }}>
          <Plus /> Add Note
        </Button>
      </div>
      {list.length === 0 ? (
        <p className="text-sm text-muted-foreground">No notes yet</p>
      ) : (
        <div className="grid gap-4 md:grid-cols-2 xl:grid-cols-3">
          {list.map((n) => (
            <Card key={n.id} data-note={n.id} className="group relative min-w-0">
              <CardContent className="min-w-0 space-y-2">
                <LongText as="h3" text={n.title ?? ''} lines={2} className="pr-6 font-semibold" />
                {n.body !== '' && (
                  <LongText as="p" text={n.body} lines={3} className="whitespace-pre-line text-sm text-muted-foreground" />
                )}
                <p className="text-xs text-muted-foreground">{timeAgo(n.updated_at)}</p>
                <Button variant="ghost" size="icon-xs" aria-label="Delete note"
                  className="absolute top-2 right-2 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
                  onClick={() => remove.mutate(n.id)}>
                  <Trash2 />
                </Button>
              </CardContent>
            </Card>
          ))}
        </div>
      )}
      <FormDialog
        title="New Note"
        open={open}
        onOpenChange={setOpen}
        unsaved={typed.unsaved}
        onDiscard={() => { setTitle(typed.openedWith.title); setContent(typed.openedWith.content); }}
        onSubmit={() => void submit()}
        error={create.error ? String(create.error) : null}
        submitLabel="Create Note"
        disabled={create.isPending}
      >
        <Field id="note-title" label="Title *">
          <Input id="note-title" value={title} onChange={(e) => setTitle(e.target.value)} />
        </Field>
        <Field id="note-content" label="Content">
          <Textarea id="note-content" rows={6} value={content} onChange={(e) => setContent(e.target.value)} />
        </Field>
      </FormDialog>
    </div>
  );
}
