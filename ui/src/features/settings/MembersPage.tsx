import * as React from 'react';
import { Link } from 'react-router';
import {
  AlertCircle,
  Check,
  CheckCircle2,
  Copy,
  Loader2,
  Pencil,
  Shield,
  Ticket,
  Trash2,
  User,
  UserPlus,
} from 'lucide-react';
import {
  Badge,
  Button,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Separator,
} from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { RowMenu } from '@/components/RowMenu';
import { FormDialog, PanelDialog } from '@/components/form';
import {
  generateInviteCode,
  redeemInviteCode,
  useCreateTeamMember,
  useDeleteTeamMember,
  useRoles,
  useTeamMembers,
  useUpdateTeamMember,
} from '@/hooks/commands';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import type { Role, TeamMember } from '@/lib/types';
import { PermissionTabs } from './roles/PermissionList';
import { capitalized, lookup_account, lookup_name, role_for_value, type FoundAccount } from './members/lookup';
import { SyncErrorLine } from './devices';

const ROLE_COLOURS: Record<string, string> = {
  admin: 'bg-red-500/10 text-red-600 border-transparent',
  manager: 'bg-blue-500/10 text-blue-600 border-transparent',
  member: 'bg-muted text-muted-foreground border-transparent',
};

export function RoleBadge({ role }: { role: string }) {
  return (
    <Badge variant="outline" data-role-badge={role} className={ROLE_COLOURS[role] ?? ROLE_COLOURS.member}>
      {role === 'admin' ? <Shield /> : null}
      {capitalized(role)}
    </Badge>
  );
}

function RoleSelect({ roles, value, onChange }: { roles: Role[]; value: string; onChange: (value: string) => void }) {
  // One option per role value; a second role of the same name adds nothing new.
  const values = [...new Set(roles.map((role) => role.name.toLowerCase()))];
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger className="w-full" aria-label="Role">
        <SelectValue placeholder="Choose a role" />
      </SelectTrigger>
      <SelectContent>
        {values.map((v) => {
          const role = role_for_value(roles, v)!;
          return (
            <SelectItem key={v} value={v}>
              {v === 'admin' ? <Shield className="size-4" /> : null}
              {role.name}
            </SelectItem>
          );
        })}
      </SelectContent>
    </Select>
  );
}

function RolePermissions({ role, linkText }: { role: Role; linkText: string }) {
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between gap-2">
        <Label>Permissions for {role.name}</Label>
        <Button asChild variant="link" size="sm" className="h-auto p-0">
          <Link to={`/settings/roles/${encodeURIComponent(role.id)}`}>{linkText}</Link>
        </Button>
      </div>
      <PermissionTabs role={role} />
    </div>
  );
}

function JoinBox() {
  const userId = useAuthStore((s) => s.user?.id ?? '');
  const [code, setCode] = React.useState('');
  const [busy, setBusy] = React.useState(false);
  const [error, setError] = React.useState('');
  const [joined, setJoined] = React.useState<string | null>(null);
  const [syncError, setSyncError] = React.useState<string | null>(null);

  const join = async () => {
    if (code === '' || userId === '' || busy) return;
    setBusy(true);
    setError('');
    setJoined(null);
    setSyncError(null);
    try {
      const result = await redeemInviteCode(code);
      useWorkspaceStore.getState().setActiveWorkspace(result.workspace_id, result.workspace_name);
      setJoined(result.workspace_name);
      setSyncError(result.sync_error);
      setCode('');
    } catch (reason) {
      setError(String(reason));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="space-y-2 rounded-lg border bg-muted/30 p-4" data-box="join">
      <div className="flex items-center gap-2">
        <Ticket className="size-4" />
        <h2 className="text-sm font-semibold">Join a Workspace</h2>
      </div>
      <p className="text-sm text-muted-foreground">Have an invite code? Enter it below to join another workspace.</p>
      <div className="flex max-w-md gap-2">
        <Input
          aria-label="Invite code"
          className="bg-background font-mono tracking-widest"
          placeholder="47"
          value={code}
          onChange={(e) => {
            setCode(e.target.value.trim());
            setError('');
            setJoined(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void join();
          }}
        />
        <Button disabled={code === '' || busy} onClick={() => void join()}>
          {busy ? <Loader2 className="animate-spin" /> : null}
          Join
        </Button>
      </div>
      {error ? <p className="text-sm break-words text-destructive">{error}</p> : null}
      {joined !== null ? (
        <p className="flex items-center gap-1 text-sm text-green-700">
          <CheckCircle2 className="size-4" />
          <span>
            Joined <strong>{joined}</strong> — switch to it from the workspace menu.
          </span>
        </p>
      ) : null}
      <SyncErrorLine text={syncError} />
    </div>
  );
}

type LookupState = 'idle' | 'checking' | 'found' | 'not_found' | 'failed';

function AddMemberDialog({ open, onOpenChange, roles }: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  roles: Role[];
}) {
  const createMember = useCreateTeamMember();
  const [view, setView] = React.useState<'form' | 'code'>('form');
  const [username, setUsername] = React.useState('');
  const [roleValue, setRoleValue] = React.useState('member');
  const [lookup, setLookup] = React.useState<LookupState>('idle');
  const [found, setFound] = React.useState<FoundAccount | null>(null);
  // Why the relay could not be asked: never read as "no account".
  const [lookupError, setLookupError] = React.useState('');
  const [busy, setBusy] = React.useState(false);
  const [error, setError] = React.useState('');
  // Why the add failed: it takes the dialog's title, and no invite code is issued.
  const [failure, setFailure] = React.useState('');
  const [code, setCode] = React.useState('');
  const [copied, setCopied] = React.useState(false);
  // The member row made before a failed invite stays; a retry only asks for the code again.
  const [madeFor, setMadeFor] = React.useState<string | null>(null);

  React.useEffect(() => {
    if (!open) return;
    setMadeFor(null);
    setView('form');
    setUsername('');
    setRoleValue('member');
    setCode('');
    setCopied(false);
    setLookup('idle');
    setFound(null);
    setError('');
    setFailure('');
  }, [open]);

  React.useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), 2000);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const runLookup = async () => {
    const name = lookup_name(username);
    if (name === '' || lookup === 'checking') return;
    setLookup('checking');
    setFound(null);
    const answer = await lookup_account(name);
    setFound(answer.state === 'found' ? answer.account : null);
    setLookupError(answer.state === 'failed' ? answer.error : '');
    setLookup(answer.state);
  };

  const add = async () => {
    if (!found) return;
    setBusy(true);
    setError('');
    setFailure('');
    try {
      if (madeFor !== found.user_id) {
        await createMember.mutateAsync({ display_name: found.username, role: roleValue });
        setMadeFor(found.user_id);
      }
    } catch (reason) {
      console.error('Team member create:', reason);
      // An invite for someone who could not be added would lead to a member nobody lists.
      setFailure(String(reason));
      setBusy(false);
      return;
    }
    try {
      const issued = await generateInviteCode(role_for_value(roles, roleValue)?.id ?? null);
      setCode(issued);
      setView('code');
    } catch (reason) {
      console.error('Add member failed:', reason);
      setError(String(reason));
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
    } catch (reason) {
      setError(String(reason));
    }
  };

  const chosenRole = role_for_value(roles, roleValue);

  const formView = view === 'form';
  const footer = formView ? (
    lookup === 'found' && found ? (
      <>
        {error ? <p className="text-sm break-words text-destructive">{error}</p> : null}
        <Button className="w-full" disabled={busy} onClick={() => void add()}>
          {busy ? <Loader2 className="animate-spin" /> : null}
          {busy ? 'Adding...' : 'Add & Generate Invite Code'}
        </Button>
      </>
    ) : undefined
  ) : (
    <Button className="w-full" onClick={() => onOpenChange(false)}>
      Done
    </Button>
  );

  return (
    <PanelDialog
      title={formView ? failure || 'Add Team Member' : 'Member Added'}
      heading={
        formView ? (
          failure ? (
            <>
              <AlertCircle className="size-5 shrink-0 text-destructive" />
              <span className="min-w-0 break-words" data-add-failure>
                {failure}
              </span>
            </>
          ) : (
            <>
              <UserPlus className="size-5" />
              Add Team Member
            </>
          )
        ) : (
          <>
            <CheckCircle2 className="size-5 text-green-600" />
            Member Added
          </>
        )
      }
      description={
        formView ? (
          'Look up their Dorvane username to invite them to your workspace.'
        ) : (
          <>
            Share this invite code with <strong>{found?.username}</strong>.
          </>
        )
      }
      descriptionShown
      open={open}
      onOpenChange={onOpenChange}
      footer={footer}
    >
      {formView ? (
        <>
          <div className="space-y-1.5">
            <Label htmlFor="member-username">Username *</Label>
            <div className="flex gap-2">
              <Input
                id="member-username"
                placeholder="e.g. alice, bob.smith"
                value={username}
                onChange={(e) => {
                  setUsername(e.target.value);
                  setLookup('idle');
                  setFound(null);
                  setFailure('');
                }}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void runLookup();
                }}
              />
              <Button
                variant="secondary"
                disabled={username.trim() === '' || lookup === 'checking'}
                onClick={() => void runLookup()}
              >
                {lookup === 'checking' ? <Loader2 className="animate-spin" /> : null}
                Lookup
              </Button>
            </div>
          </div>
          {lookup === 'found' && found ? (
            <p className="flex min-w-0 items-center gap-1 text-sm text-green-700" data-lookup="found">
              <CheckCircle2 className="size-4 shrink-0" />
              <span className="min-w-0 break-words">
                Account found: <strong>{found.username}</strong>
              </span>
            </p>
          ) : null}
          {lookup === 'not_found' ? (
            <p className="flex items-center gap-1 text-sm text-destructive" data-lookup="not_found">
              <AlertCircle className="size-4" />
              No account found. They need to create a Dorvane account first.
            </p>
          ) : null}
          {lookup === 'failed' ? (
            <p className="flex items-start gap-1 text-sm break-words text-destructive" data-lookup="failed" role="alert">
              <AlertCircle className="mt-0.5 size-4 shrink-0" />
              <span className="min-w-0">{lookupError}</span>
            </p>
          ) : null}
          {lookup === 'found' && found ? (
            <>
              <Separator />
              <div className="space-y-1.5">
                <Label>Role</Label>
                <RoleSelect roles={roles} value={roleValue} onChange={setRoleValue} />
              </div>
              {chosenRole ? <RolePermissions role={chosenRole} linkText="Edit in Roles" /> : null}
            </>
          ) : null}
        </>
      ) : (
        <>
          <div
            data-invite-code
            className="rounded-lg bg-primary/10 p-4 text-center font-mono text-2xl font-bold tracking-[0.3em] break-all"
          >
            {code}
          </div>
          <Button variant="outline" className="w-full" onClick={() => void copy()}>
            {copied ? <Check className="text-green-600" /> : <Copy />}
            {copied ? 'Copied!' : 'Copy Invite Code'}
          </Button>
          {error ? <p className="text-sm break-words text-destructive">{error}</p> : null}
          <Separator />
          <div className="space-y-1 text-xs text-muted-foreground">
            <p>How it works:</p>
            <p className="break-words">
              1. Send the code to <strong className="font-mono">{found?.username}</strong>
            </p>
            <p>2. They open Settings → Members and enter it under &quot;Join a Workspace&quot;</p>
            <p>
              3. They&apos;re added to your workspace as <span className="font-semibold">{capitalized(roleValue)}</span>
            </p>
          </div>
        </>
      )}
    </PanelDialog>
  );
}

interface EditForm {
  id: string;
  display_name: string;
  email: string | null;
  role: string;
}

function EditMemberDialog({ form, onFormChange, onOpenChange, roles }: {
  form: EditForm | null;
  onFormChange: (form: EditForm) => void;
  onOpenChange: (open: boolean) => void;
  roles: Role[];
}) {
  const update = useUpdateTeamMember();
  const roleValue = form?.role || 'member';
  const chosenRole = role_for_value(roles, roleValue);
  const save = async () => {
    if (!form || form.id === '' || form.display_name.trim() === '' || update.isPending) return;
    try {
      await update.mutateAsync({
        id: form.id,
        data: { display_name: form.display_name, email: form.email, role: form.role },
      });
      onOpenChange(false);
    } catch {
      // A failed update leaves the dialog open as it was.
    }
  };
  return (
    <FormDialog
      title="Edit Member"
      description="Change this member's role."
      open={form !== null}
      onOpenChange={onOpenChange}
      onSubmit={() => void save()}
      error={update.error ? String(update.error) : null}
      submitLabel="Save Changes"
      disabled={update.isPending}
    >
      {form ? (
        <>
          <div className="space-y-1.5">
            <Label htmlFor="edit-member-name">Username</Label>
            <Input id="edit-member-name" disabled className="opacity-70" value={form.display_name} />
          </div>
          <div className="space-y-1.5">
            <Label>Role</Label>
            <RoleSelect roles={roles} value={roleValue} onChange={(role) => onFormChange({ ...form, role })} />
          </div>
          {chosenRole ? <RolePermissions role={chosenRole} linkText="Full editor" /> : null}
        </>
      ) : null}
    </FormDialog>
  );
}

// The columns add up to 470 px, which the page's column holds beside the settings menu at 1024 px,
// so the row menu stays in view; a wider window shares the rest out among them.
function memberColumns(act: { edit: (m: TeamMember) => void; remove: (m: TeamMember) => void }): ColumnDef<TeamMember>[] {
  return [
    {
      key: 'display_name',
      label: 'Username',
      width: 200,
      render: (m) => (
        <div className="flex min-w-0 items-center gap-2">
          <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-muted">
            <User className="size-4 text-muted-foreground" />
          </span>
          <LongText text={m.display_name} />
        </div>
      ),
    },
    { key: 'role', label: 'Role', width: 120, render: (m) => <RoleBadge role={m.role} /> },
    {
      key: 'is_active',
      label: 'Status',
      width: 100,
      render: (m) => <Badge variant={m.is_active ? 'default' : 'secondary'}>{m.is_active ? 'Active' : 'Inactive'}</Badge>,
    },
    {
      key: '_actions',
      label: '',
      width: 50,
      render: (m) => (
        <RowMenu
          label="Member actions"
          items={[
            { label: 'Edit', icon: Pencil, onSelect: () => act.edit(m) },
            { label: 'Remove', icon: Trash2, onSelect: () => act.remove(m), destructive: true },
          ]}
        />
      ),
    },
  ];
}

export function MembersPage() {
  const members = useTeamMembers();
  const roles = useRoles();
  const remove = useDeleteTeamMember();
  const [addOpen, setAddOpen] = React.useState(false);
  const [edit, setEdit] = React.useState<EditForm | null>(null);
  const list = members.data ?? [];
  const roleList = roles.data ?? [];

  return (
    <div className="max-w-4xl space-y-6">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-bold">Members</h1>
          <p className="text-sm text-muted-foreground">Manage your workspace team.</p>
        </div>
        <Button onClick={() => setAddOpen(true)}>
          <UserPlus />
          Add Member
        </Button>
      </div>
      <JoinBox />
      <Separator />
      {members.isPending && members.fetchStatus !== 'idle' ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : (
        <DataTable
          data={list}
          columns={memberColumns({
            edit: (m) => setEdit({ id: m.id, display_name: m.display_name, email: m.email, role: m.role }),
            remove: (m) => remove.mutate(m.id),
          })}
          getRowKey={(m) => m.id}
          rowAttributes={(m) => ({ 'data-member': m.display_name })}
          empty={
            <div className="py-6">
              <UserPlus className="mx-auto mb-2 size-8 text-muted-foreground/50" />
              <div className="font-medium text-foreground">No team members yet</div>
              <div className="text-sm">Click &quot;Add Member&quot; to invite someone by username</div>
            </div>
          }
        />
      )}
      <AddMemberDialog open={addOpen} onOpenChange={setAddOpen} roles={roleList} />
      <EditMemberDialog
        form={edit}
        onFormChange={setEdit}
        onOpenChange={(open) => {
          if (!open) setEdit(null);
        }}
        roles={roleList}
      />
    </div>
  );
}
