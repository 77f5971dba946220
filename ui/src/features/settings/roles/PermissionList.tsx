import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui';
import type { Role } from '@/lib/types';
import { PERMISSION_GROUPS, PERMISSION_ROWS, role_grants, type PermissionGroup } from './permissions';
import { PermissionSwitch, usePermissionToggle } from './PermissionSwitch';

function GroupRows({ role, group, busy, onToggle }: {
  role: Role;
  group: PermissionGroup;
  busy: boolean;
  onToggle: (permission: string, granted: boolean) => void;
}) {
  return (
    <>
      {PERMISSION_ROWS.filter((row) => row.group === group).map((row) => (
        <div key={row.permission} className="flex items-center justify-between gap-3 px-3 py-2 text-sm">
          <span>{row.label}</span>
          <PermissionSwitch
            label={row.label}
            checked={role_grants(role, row.permission)}
            disabled={busy}
            onCheckedChange={(granted) => onToggle(row.permission, granted)}
          />
        </div>
      ))}
    </>
  );
}

/** The role page's three sections, each a bordered list of switches. */
export function PermissionSections({ role }: { role: Role }) {
  const { toggle, busy } = usePermissionToggle();
  return (
    <div className="space-y-5">
      {PERMISSION_GROUPS.map((group) => (
        <section key={group} className="space-y-2">
          <h3 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{group}</h3>
          <div className="divide-y rounded-md border bg-background">
            <GroupRows role={role} group={group} busy={busy} onToggle={(p, g) => toggle(role, p, g)} />
          </div>
        </section>
      ))}
    </div>
  );
}

/** The compact tabs of the members dialogs, saving through the same rule. */
export function PermissionTabs({ role }: { role: Role }) {
  const { toggle, busy } = usePermissionToggle();
  return (
    <div className="rounded-md border bg-muted/30 p-2">
      <Tabs defaultValue="Objects">
        <TabsList>
          {PERMISSION_GROUPS.map((group) => (
            <TabsTrigger key={group} value={group}>
              {group}
            </TabsTrigger>
          ))}
        </TabsList>
        {PERMISSION_GROUPS.map((group) => (
          <TabsContent key={group} value={group} className="divide-y">
            <GroupRows role={role} group={group} busy={busy} onToggle={(p, g) => toggle(role, p, g)} />
          </TabsContent>
        ))}
      </Tabs>
    </div>
  );
}
