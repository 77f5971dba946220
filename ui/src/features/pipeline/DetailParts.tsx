import type { ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import { ArrowLeft } from 'lucide-react';
import { Button } from '@/components/ui';

export function BackButton({ to }: { to: string }) {
  const navigate = useNavigate();
  return (
    <Button variant="ghost" size="icon" aria-label="Back" onClick={() => navigate(to)}>
      <ArrowLeft />
    </Button>
  );
}

/** One "Label: value" line of a details card. */
export function DetailLine({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-x-2 gap-y-1 text-sm">
      <span className="text-muted-foreground">{label}</span>
      <span className="min-w-0 break-words">{children}</span>
    </div>
  );
}

/** A link to a contact or company; shown as plain text when there is no id. */
export function RecordLink({ kind, id, name }: { kind: 'contacts' | 'companies'; id: string | null; name: string }) {
  if (!id) return <>{name}</>;
  return (
    <Link className="text-primary underline-offset-4 hover:underline" to={`/${kind}/${encodeURIComponent(id)}`}>
      {name}
    </Link>
  );
}

export function Centered({ children }: { children: ReactNode }) {
  return <p className="py-12 text-center text-sm text-muted-foreground">{children}</p>;
}

/** A small heading over one block of a Home tab. */
export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h3 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{title}</h3>
      <div className="text-sm">{children}</div>
    </section>
  );
}
