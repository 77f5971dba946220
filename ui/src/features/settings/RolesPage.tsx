import { useNavigate } from 'react-router';
import { Loader2, Shield } from 'lucide-react';
import { Badge, Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { useRoles } from '@/hooks/commands';
import { granted_count } from './roles/permissions';

export function RolesPage() {
  const navigate = useNavigate();
  const roles = useRoles();
  if (roles.isPending && roles.fetchStatus !== 'idle') {
    return (
      <div className="flex justify-center py-12">
        <Loader2 className="size-6 animate-spin text-muted-foreground" />
      </div>
    );
  }
  const list = roles.data ?? [];
  return (
    <div className="max-w-3xl space-y-6">
      <div>
        <h1 className="text-2xl font-bold">Roles</h1>
        <p className="text-sm text-muted-foreground">
          Manage roles and their permissions to control access across your workspace.
        </p>
      </div>
      {list.length === 0 ? (
        <p className="text-sm text-muted-foreground">No roles found. They will be created automatically on first run.</p>
      ) : (
        <div className="grid gap-3">
          {list.map((role) => (
            <Card
              key={role.id}
              data-role={role.name}
              role="link"
              tabIndex={0}
              className="cursor-pointer transition-colors hover:bg-accent/50"
              onClick={() => navigate(`/settings/roles/${encodeURIComponent(role.id)}`)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') navigate(`/settings/roles/${encodeURIComponent(role.id)}`);
              }}
            >
              <CardHeader className="pb-2">
                <CardTitle className="flex items-center gap-2">
                  <Shield className="size-4" />
                  {role.name}
                  {role.is_default ? <Badge variant="secondary">Default</Badge> : null}
                </CardTitle>
              </CardHeader>
              <CardContent className="space-y-1">
                <p className="text-sm text-muted-foreground">{role.description || 'No description'}</p>
                <p className="text-xs text-muted-foreground">{granted_count(role)} permissions granted</p>
              </CardContent>
            </Card>
          ))}
        </div>
      )}
    </div>
  );
}
