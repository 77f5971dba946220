import * as React from 'react';
import { useNavigate, useParams } from 'react-router';
import { type UseMutationResult, type UseQueryResult } from '@tanstack/react-query';
import { ActivityFeed } from '@/components/ActivityFeed';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { DetailTabs, type DetailTab } from '@/components/DetailTabs';
import { PanelSheet, useOpenedWith } from '@/components/form';
import { AddressesCard, CreatedCard, EmailsCard, PhonesCard, SocialCard } from './cards';
import { ChildListSections, SheetSubmit } from './ChildListSections';
import { DetailHeader, ListHeader, RowDeleteMenu } from './RecordPage';
import type { ChildLists } from './rows';
import { listsForEdit, OWNER_SCREENS, useChildLists, type LoadedChildLists, type OwnerKind } from './useChildLists';
import { useOwnerSave } from './useOwnerSave';

// The list page, detail page and sheet of a record that owns child lists (a
// contact or a company): one of each, the owner's own fields and columns given.

/** What the list and detail pages hand the owner's sheet. */
export interface OwnerSheetProps<State> {
  mode: 'create' | 'edit';
  open: boolean;
  onOpenChange: (open: boolean) => void;
  state: State;
  onStateChange: (state: State) => void;
  /** The record being edited (edit mode). */
  ownerId?: string;
  /** Called after every step of a create or save has succeeded. */
  onDone: () => void;
}

type DeleteMutation = UseMutationResult<null, string, string>;

function Loading() {
  return <p className="text-sm text-muted-foreground">Loading...</p>;
}

export interface OwnerListPageProps<Row extends { id: string }, State> {
  owner: OwnerKind;
  title: string;
  addLabel: string;
  placeholder: string;
  useRows: (search: string) => UseQueryResult<Row[], string>;
  useDelete: () => DeleteMutation;
  /** The owner's columns; the row menu comes last. */
  columns: ColumnDef<Row>[];
  newState: () => State;
  Sheet: React.ComponentType<OwnerSheetProps<State>>;
}

export function OwnerListPage<Row extends { id: string }, State>(p: OwnerListPageProps<Row, State>) {
  const navigate = useNavigate();
  const screens = OWNER_SCREENS[p.owner];
  const [search, setSearch] = React.useState('');
  const [sheetOpen, setSheetOpen] = React.useState(false);
  const [sheet, setSheet] = React.useState(p.newState);
  const rows = p.useRows(search);
  const deleteRow = p.useDelete();

  const remove = (id: string) => deleteRow.mutate(id);

  const columns: ColumnDef<Row>[] = [
    ...p.columns,
    { key: '_actions', label: '', width: 50, render: (r) => <RowDeleteMenu onDelete={() => remove(r.id)} /> },
  ];

  const openChange = (open: boolean) => {
    setSheetOpen(open);
    if (!open) setSheet(p.newState());
  };

  return (
    <div className="space-y-4">
      <ListHeader
        title={p.title}
        addLabel={p.addLabel}
        onAdd={() => setSheetOpen(true)}
        search={search}
        onSearch={setSearch}
        placeholder={p.placeholder}
      />
      {rows.isPending && rows.fetchStatus !== 'idle' ? (
        <Loading />
      ) : (
        <DataTable
          data={rows.data ?? []}
          columns={columns}
          getRowKey={(r) => r.id}
          onRowClick={(r) => navigate(`${screens.path}/${encodeURIComponent(r.id)}`)}
        />
      )}
      <p.Sheet
        mode="create"
        open={sheetOpen}
        onOpenChange={openChange}
        state={sheet}
        onStateChange={setSheet}
        onDone={() => openChange(false)}
      />
    </div>
  );
}

export interface OwnerDetailPageProps<Rec extends { id: string; created_at: string }, State> {
  owner: OwnerKind;
  useRecord: (id: string) => UseQueryResult<Rec, string>;
  useDelete: () => DeleteMutation;
  notFound: string;
  /** The record's name; a name made of several texts (first and last name) as its parts. */
  title: (record: Rec) => string | readonly string[];
  subtitle: (record: Rec) => string | null | undefined;
  /** The tabs after "Activity". */
  tabs: (record: Rec, lists: LoadedChildLists) => DetailTab[];
  /** The owner's own cards, above its child lists. */
  cards?: (record: Rec) => React.ReactNode;
  /** The single phone and e-mail kept on the record itself, shown while its lists are empty. */
  legacy?: (record: Rec) => { phone: string | null; email: string | null };
  newState: () => State;
  editState: (record: Rec, lists: ChildLists) => State;
  Sheet: React.ComponentType<OwnerSheetProps<State>>;
}

export function OwnerDetailPage<Rec extends { id: string; created_at: string }, State>(p: OwnerDetailPageProps<Rec, State>) {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const screens = OWNER_SCREENS[p.owner];
  const record = p.useRecord(id);
  const lists = useChildLists(p.owner, id);
  const deleteRecord = p.useDelete();
  const [editOpen, setEditOpen] = React.useState(false);
  const [sheet, setSheet] = React.useState(p.newState);

  if (record.isPending && record.fetchStatus !== 'idle') return <Loading />;
  const r = record.data;
  if (!r) return <p className="text-sm text-muted-foreground">{p.notFound}</p>;

  const startEdit = () => {
    if (!lists.allLoaded) return;
    setSheet(p.editState(r, listsForEdit(lists)));
    setEditOpen(true);
  };

  const remove = async () => {
    try {
      await deleteRecord.mutateAsync(r.id);
      navigate(screens.path);
    } catch {
      // A failed delete leaves the page as it is.
    }
  };

  const tabs: DetailTab[] = [
    { value: 'activity', label: 'Activity', content: <ActivityFeed entityType={p.owner} entityId={r.id} /> },
    ...p.tabs(r, lists),
  ];
  const legacy = p.legacy?.(r);

  return (
    <div className="space-y-6">
      <DetailHeader
        title={p.title(r)}
        subtitle={p.subtitle(r)}
        backTo={screens.path}
        what={p.owner}
        canEdit={lists.allLoaded}
        waitingFor={lists.error}
        onEdit={startEdit}
        onDelete={() => void remove()}
      />

      <div className="grid gap-6 lg:grid-cols-3">
        <div className="min-w-0 lg:col-span-2">
          <DetailTabs tabs={tabs} />
        </div>
        <div className="space-y-4">
          {p.cards?.(r)}
          <PhonesCard phones={lists.phones} legacy={legacy?.phone} />
          <EmailsCard emails={lists.emails} legacy={legacy?.email} />
          <SocialCard socials={lists.socials} />
          <AddressesCard addresses={lists.addresses} />
          <CreatedCard createdAt={r.created_at} />
        </div>
      </div>

      <p.Sheet
        mode="edit"
        open={editOpen}
        onOpenChange={setEditOpen}
        state={sheet}
        onStateChange={setSheet}
        ownerId={r.id}
        onDone={() => setEditOpen(false)}
      />
    </div>
  );
}

/** A tab whose records are not listed on this page yet. */
export function LaterTab({ children }: { children: React.ReactNode }) {
  return <p className="text-sm text-muted-foreground">{children}</p>;
}

export interface OwnerSheetFrameProps<State extends { lists: ChildLists }> extends OwnerSheetProps<State> {
  owner: OwnerKind;
  /** The record's word in titles and buttons: "Contact", "Company". */
  noun: string;
  /** Read by screen readers in create mode. */
  createDescription: string;
  /** Whether the required fields are filled in. */
  ready: boolean;
  createOwner: () => Promise<{ id: string }>;
  updateOwner: (id: string) => Promise<unknown>;
  /** The owner's own fields, above its child lists. */
  children: React.ReactNode;
}

/** The create and edit sheet of an owner: its own fields, its four lists, one save. */
export function OwnerSheetFrame<State extends { lists: ChildLists }>(p: OwnerSheetFrameProps<State>) {
  const { state, onStateChange } = p;
  const { busy, error, submit } = useOwnerSave({
    owner: p.owner,
    mode: p.mode,
    open: p.open,
    ownerId: p.ownerId,
    lists: state.lists,
    createOwner: p.createOwner,
    updateOwner: p.updateOwner,
    onDone: p.onDone,
  });
  const setList = <K extends keyof ChildLists>(kind: K, rows: ChildLists[K]) =>
    onStateChange({ ...state, lists: { ...state.lists, [kind]: rows } });
  const create = p.mode === 'create';
  // The page gives the sheet a fresh form for each opening, so a discarded close puts nothing back.
  const { unsaved } = useOpenedWith(p.open, state);

  return (
    <PanelSheet
      title={create ? `New ${p.noun}` : `Edit ${p.noun}`}
      description={create ? p.createDescription : `Change this ${p.owner}.`}
      open={p.open}
      onOpenChange={p.onOpenChange}
      unsaved={unsaved}
      className="w-full sm:max-w-lg"
      onSubmit={() => {
        if (!busy && p.ready) void submit();
      }}
      footer={
        <SheetSubmit
          error={error}
          busy={busy}
          disabled={!p.ready}
          idle={create ? `Create ${p.noun}` : 'Save Changes'}
          running={create ? 'Creating...' : 'Saving...'}
        />
      }
    >
      {p.children}
      <ChildListSections lists={state.lists} onChange={setList} />
    </PanelSheet>
  );
}
