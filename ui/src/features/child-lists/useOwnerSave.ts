import * as React from 'react';
import type { ChildLists } from './rows';
import { CHILD_KINDS, settle_child_lists, type ChildKind } from './save';
import { useChildSavers, type OwnerKind } from './useChildLists';

export interface OwnerSaveOptions {
  owner: OwnerKind;
  mode: 'create' | 'edit';
  /** Whether the sheet is open; closing it forgets a half-finished create. */
  open: boolean;
  /** The record being edited (edit mode). */
  ownerId?: string;
  lists: ChildLists;
  createOwner: () => Promise<{ id: string }>;
  updateOwner: (id: string) => Promise<unknown>;
  onDone: () => void;
}

/**
 * The save of a contact or company sheet: the owning record first, then its
 * four child lists. After a create whose child saves failed the record exists,
 * so a second press must not create another one: it retries only the lists
 * that failed. Every failure is shown as its text and leaves the sheet open.
 */
export function useOwnerSave({ owner, mode, open, ownerId, lists, createOwner, updateOwner, onDone }: OwnerSaveOptions) {
  const savers = useChildSavers(owner);
  const [busy, setBusy] = React.useState(false);
  const [error, setError] = React.useState<string | null>(null);
  const [created, setCreated] = React.useState<{ id: string; pending: ChildKind[] } | null>(null);

  React.useEffect(() => {
    if (!open) {
      setCreated(null);
      setError(null);
    }
  }, [open]);

  const submit = async () => {
    setBusy(true);
    setError(null);
    try {
      if (mode === 'create') {
        let target = created;
        if (target === null) {
          const record = await createOwner();
          target = { id: record.id, pending: [...CHILD_KINDS] };
          setCreated(target);
        }
        const outcome = await settle_child_lists(savers, target.id, lists, 'create', target.pending);
        if (outcome.error !== null) {
          setCreated({ id: target.id, pending: outcome.failed });
          throw outcome.error;
        }
        setCreated(null);
        onDone();
      } else if (ownerId) {
        await updateOwner(ownerId);
        const outcome = await settle_child_lists(savers, ownerId, lists, 'edit');
        if (outcome.error !== null) throw outcome.error;
        onDone();
      }
    } catch (reason) {
      setError(String(reason));
    } finally {
      setBusy(false);
    }
  };

  return { busy, error, submit };
}
