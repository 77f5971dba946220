import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { useAuthStore } from '@/lib/stores';

export function ProfilePage() {
  const user = useAuthStore((s) => s.user);
  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-bold">Profile</h1>
      <Card className="max-w-lg">
        <CardHeader>
          <CardTitle>Account</CardTitle>
        </CardHeader>
        <CardContent className="space-y-2 text-sm">
          <div>
            <span className="text-muted-foreground">Display Name:</span> {user?.display_name ?? ''}
          </div>
          <div>
            <span className="text-muted-foreground">Username:</span> {user?.username ?? ''}
          </div>
        </CardContent>
      </Card>
    </div>
  );
}
