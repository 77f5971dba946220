import { useNavigate, useParams } from 'react-router';
import { ArrowLeft, Loader2 } from 'lucide-react';
import {
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Input,
  Label,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@/components/ui';
import { useRole } from '@/hooks/commands';
import { PermissionSections } from './roles/PermissionList';

export function RoleDetailPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const role = useRole(id);
  const r = role.data;
  if (!r) {
    return (
      <div className="flex justify-center py-12">
        <Loader2 className="size-6 animate-spin text-muted-foreground" />
      </div>
    );
  }
  return (
    <div className="max-w-3xl space-y-6">
      <div className="flex items-start gap-3">
        <Button variant="ghost" size="icon" aria-label="Back to roles" onClick={() => navigate('/settings/roles')}>
          <ArrowLeft />
        </Button>
        <div className="flex-1">
          <h1 className="text-2xl font-bold">{r.name}</h1>
          {r.description ? <p className="text-sm text-muted-foreground">{r.description}</p> : null}
        </div>
        {r.is_default ? <Badge variant="secondary">Default</Badge> : null}
      </div>
      {/* Keyed by role so each role opens on its permissions. */}
      <Tabs key={r.id} defaultValue="permissions">
        <TabsList>
          <TabsTrigger value="permissions">Permissions</TabsTrigger>
          <TabsTrigger value="assignment">Assignment</TabsTrigger>
          <TabsTrigger value="settings">Settings</TabsTrigger>
        </TabsList>
        <TabsContent value="permissions" className="pt-2">
          <PermissionSections role={r} />
        </TabsContent>
        <TabsContent value="assignment" className="pt-2">
          <Card>
            <CardHeader>
              <CardTitle>Members with this role</CardTitle>
            </CardHeader>
            <CardContent className="space-y-3">
              <p className="text-sm text-muted-foreground">No members assigned to this role yet.</p>
              <Button size="sm" variant="outline" disabled>
                Assign to member
              </Button>
            </CardContent>
          </Card>
        </TabsContent>
        <TabsContent value="settings" className="pt-2">
          <Card>
            <CardHeader>
              <CardTitle>Role Details</CardTitle>
            </CardHeader>
            <CardContent className="space-y-3">
              <div className="max-w-sm space-y-1.5">
                <Label htmlFor="role-name">Name</Label>
                <Input id="role-name" readOnly value={r.name} />
              </div>
              <div className="max-w-sm space-y-1.5">
                <Label htmlFor="role-description">Description</Label>
                <Input id="role-description" readOnly value={r.description ?? ''} />
              </div>
            </CardContent>
          </Card>
        </TabsContent>
      </Tabs>
    </div>
  );
}
