import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type ReactNode } from 'react';
import type { Deal } from '@/lib/types';

export interface BoardColumn {
  value: string;
  label: string;
}

export type DragKey = 'leadId' | 'oppId' | 'dealId';

export interface StageBoardProps {
  columns: readonly BoardColumn[];
  deals: readonly Deal[];
  dragKey: DragKey;
  // Resolves once the stage is stored; a rejection puts the card back.
  onMove: (deal: Deal, stage: string) => Promise<unknown>;
  onOpen: (deal: Deal) => void;
  badge: (column: BoardColumn) => ReactNode;
  card: (deal: Deal) => ReactNode;
  headerExtra?: (column: BoardColumn, deals: readonly Deal[]) => ReactNode;
}

// A move in flight: the card shows in its new column until the refetched list
// agrees, and goes back if the command fails.
interface PendingMove {
  id: string;
  to: string;
  stored: boolean;
}

// A card lifted with the keyboard, aimed at column `at`. The card itself stays
// put (moving it would take its focus away); the aimed column is highlighted.
interface Lifted {
  id: string;
  at: number;
}

export function StageBoard({ columns, deals, dragKey, onMove, onOpen, badge, card, headerExtra }: StageBoardProps) {
  const [pending, setPending] = useState<PendingMove | null>(null);
  const [lifted, setLifted] = useState<Lifted | null>(null);
  const [overColumn, setOverColumn] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState('');
  const cardRefs = useRef(new Map<string, HTMLElement>());

  useEffect(() => {
    if (!pending?.stored) return;
    const deal = deals.find((d) => d.id === pending.id);
    if (!deal || deal.stage === pending.to) setPending(null);
  }, [deals, pending]);

  const shownStage = (deal: Deal): string => {
    if (pending?.id === deal.id) return pending.to;
    return deal.stage;
  };

  const move = (deal: Deal, to: string) => {
    // Dropped back onto its own column: nothing to store.
    if (deal.stage === to || pending) return;
    setError(null);
    setPending({ id: deal.id, to, stored: false });
    onMove(deal, to).then(
      () => setPending((p) => (p && p.id === deal.id ? { ...p, stored: true } : p)),
      (err: unknown) => {
        setPending(null);
        setError(String(err));
        setAnnouncement(`${deal.name} could not be moved and is back in its column.`);
      },
    );
  };

  const onDrop = (e: DragEvent, column: BoardColumn) => {
    setOverColumn(null);
    const id = e.dataTransfer.getData(dragKey);
    if (!id) return;
    e.preventDefault();
    const deal = deals.find((d) => d.id === id);
    if (deal) move(deal, column.value);
  };

  const accepts = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(dragKey.toLowerCase());

  const focusCard = (id: string) => requestAnimationFrame(() => cardRefs.current.get(id)?.focus());

  const onCardKey = (e: KeyboardEvent, deal: Deal) => {
    if (e.target !== e.currentTarget) return;
    const home = columns.findIndex((c) => c.value === deal.stage);
    if (!lifted || lifted.id !== deal.id) {
      if (e.key === 'Enter') {
        e.preventDefault();
        onOpen(deal);
      } else if (e.key === ' ' && home >= 0 && !pending) {
        e.preventDefault();
        setLifted({ id: deal.id, at: home });
        setAnnouncement(
          `Picked up ${deal.name} in ${columns[home].label}. Left and right arrows move it, space drops it, escape cancels.`,
        );
      }
      return;
    }
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (step !== 0) {
      e.preventDefault();
      const at = Math.min(columns.length - 1, Math.max(0, lifted.at + step));
      setLifted({ id: deal.id, at });
      setAnnouncement(`Over ${columns[at].label}.`);
    } else if (e.key === ' ' || e.key === 'Enter') {
      e.preventDefault();
      const to = columns[lifted.at].value;
      setLifted(null);
      setAnnouncement(to === deal.stage ? `${deal.name} stays in ${columns[home].label}.` : `Dropped ${deal.name} in ${columns[lifted.at].label}.`);
      move(deal, to);
      focusCard(deal.id);
    } else if (e.key === 'Escape' || e.key === 'Tab') {
      if (e.key === 'Escape') e.preventDefault();
      setLifted(null);
      setAnnouncement(`${deal.name} was not moved.`);
    }
  };

  return (
    <div className="flex flex-col gap-2">
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <div className="sr-only" aria-live="assertive">
        {announcement}
      </div>
      <p id={`${dragKey}-board-help`} className="sr-only">
        Enter opens the card. Space picks it up; the left and right arrows choose a column; Space drops it there; Escape
        puts it down where it was.
      </p>
      <div className="flex gap-3 overflow-x-auto pb-2" data-slot="stage-board">
        {columns.map((column) => {
          const inColumn = deals.filter((d) => shownStage(d) === column.value);
          return (
            <section
              key={column.value}
              aria-label={column.label}
              data-stage={column.value}
              className={
                'flex min-w-44 max-w-80 flex-1 basis-0 flex-col gap-2 overflow-hidden rounded-lg border bg-muted/40 p-2 transition-colors ' +
                (overColumn === column.value || (lifted && columns[lifted.at]?.value === column.value)
                  ? 'border-primary bg-primary/5'
                  : 'border-border')
              }
              onDragOver={(e) => {
                if (!accepts(e)) return;
                e.preventDefault();
                e.dataTransfer.dropEffect = 'move';
                setOverColumn(column.value);
              }}
              onDragLeave={(e) => {
                if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOverColumn(null);
              }}
              onDrop={(e) => onDrop(e, column)}
            >
              <header className="flex flex-col items-start gap-1 px-1 py-1 [&>[data-slot=badge]]:whitespace-normal [&>[data-slot=badge]]:text-left">
                {badge(column)}
                <div className="flex w-full min-w-0 items-center justify-between gap-2">
                  <span className="shrink-0 text-xs text-muted-foreground" data-slot="column-count">
                    {inColumn.length}
                  </span>
                  {headerExtra?.(column, inColumn)}
                </div>
              </header>
              <ul className="flex min-h-24 flex-col gap-2">
                {inColumn.map((deal) => {
                  const isLifted = lifted?.id === deal.id;
                  const isPending = pending?.id === deal.id && !pending.stored;
                  return (
                    <li key={deal.id}>
                      <article
                        ref={(el) => {
                          if (el) cardRefs.current.set(deal.id, el);
                          else cardRefs.current.delete(deal.id);
                        }}
                        tabIndex={0}
                        draggable
                        aria-roledescription="draggable card"
                        aria-describedby={`${dragKey}-board-help`}
                        aria-label={deal.name}
                        aria-grabbed={isLifted}
                        aria-busy={isPending}
                        data-slot="stage-card"
                        data-deal-id={deal.id}
                        className={
                          'min-w-0 cursor-pointer overflow-hidden rounded-md border border-border bg-card p-3 text-sm shadow-xs outline-none transition ' +
                          'hover:border-primary/40 focus-visible:ring-2 focus-visible:ring-ring ' +
                          (isLifted ? 'ring-2 ring-primary shadow-md ' : '') +
                          (isPending ? 'opacity-60' : '')
                        }
                        onDragStart={(e) => {
                          e.dataTransfer.setData(dragKey, deal.id);
                          e.dataTransfer.effectAllowed = 'move';
                        }}
                        onDragEnd={() => setOverColumn(null)}
                        onClick={(e) => {
                          if ((e.target as Element).closest('button')) return;
                          onOpen(deal);
                        }}
                        onKeyDown={(e) => onCardKey(e, deal)}
                        onBlur={() => {
                          if (isLifted) setLifted(null);
                        }}
                      >
                        {card(deal)}
                      </article>
                    </li>
                  );
                })}
              </ul>
            </section>
          );
        })}
      </div>
    </div>
  );
}
