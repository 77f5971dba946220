import type { ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';
import { ArrowLeft, GripVertical, Pencil, Plus, Trash2 } from 'lucide-react';
import { DetailTabs, type DetailTab } from '@/components/DetailTabs';
import { Button, Card, CardContent, CardHeader, CardTitle, Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui';
import { useDeleteDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { FormError } from '@/components/form';
import { LongText } from '@/components/LongText';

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
  if (!id) return <bdi>{name}</bdi>;
  return (
    <Link dir="auto" className="text-primary underline-offset-4 hover:underline" to={`/${kind}/${encodeURIComponent(id)}`}>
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

/** The list screens' frame: title, the add button, a failure line, and the Pipeline and Table tabs. */
export function BoardAndTable(p: {
  title: string;
  addLabel: string;
  onAdd: () => void;
  error?: string | null;
  board: ReactNode;
  table: ReactNode;
}) {
  return (
    <>
      <div className="flex items-center justify-between">
        <h1 className="text-2xl font-bold">{p.title}</h1>
        <Button onClick={p.onAdd}>
          <Plus />
          {p.addLabel}
        </Button>
      </div>
      <FormError error={p.error} />
      <Tabs defaultValue="kanban">
        <TabsList>
          <TabsTrigger value="kanban">Pipeline</TabsTrigger>
          <TabsTrigger value="table">Table</TabsTrigger>
        </TabsList>
        <TabsContent value="kanban">{p.board}</TabsContent>
        <TabsContent value="table">{p.table}</TabsContent>
      </Tabs>
    </>
  );
}

/** A board card's first line: the grip and the name. */
export function BoardCardTitle({ name }: { name: string }) {
  return (
    <div className="flex items-start gap-1.5">
      <GripVertical className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
      <LongText text={name} lines={3} className="font-medium" />
    </div>
  );
}

/** The Home tab's description and the links to the deal's contact and company. */
export function DescriptionAndLinks({ deal }: { deal: Deal }) {
  return (
    <>
      <Section title="Description">
        {deal.description ? (
          <p className="whitespace-pre-wrap">{deal.description}</p>
        ) : (
          <p className="text-muted-foreground">No description</p>
        )}
      </Section>
      {deal.contact_id && deal.contact_name && (
        <Section title="Contact">
          <RecordLink kind="contacts" id={deal.contact_id} name={deal.contact_name} />
        </Section>
      )}
      {deal.company_id && deal.company_name && (
        <Section title="Company">
          <RecordLink kind="companies" id={deal.company_id} name={deal.company_name} />
        </Section>
      )}
    </>
  );
}

/** The detail header's "Edit" button and the bin, which deletes at once and goes back to the list. */
export function EditAndDelete(p: { dealId: string; backTo: string; onEdit: () => void; onError: (error: string | null) => void }) {
  const navigate = useNavigate();
  const remove = useDeleteDeal();
  return (
    <>
      <Button variant="outline" onClick={p.onEdit}>
        <Pencil />
        Edit
      </Button>
      <Button
        variant="destructive"
        size="icon"
        aria-label="Delete"
        disabled={remove.isPending}
        onClick={() => {
          p.onError(null);
          remove.mutate(p.dealId, { onSuccess: () => navigate(p.backTo), onError: p.onError });
        }}
      >
        <Trash2 />
      </Button>
    </>
  );
}

/** Two thirds of tabs (the first one shown) beside the details card. */
export function DetailBody({ tabs, detailsTitle, details }: { tabs: DetailTab[]; detailsTitle: string; details: ReactNode }) {
  return (
    <div className="grid gap-6 lg:grid-cols-3">
      <DetailTabs tabs={tabs} className="lg:col-span-2" contentClassName="flex flex-col gap-5 pt-2" />
      <Card className="h-fit">
        <CardHeader>
          <CardTitle>{detailsTitle}</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col gap-2">{details}</CardContent>
      </Card>
    </div>
  );
}
