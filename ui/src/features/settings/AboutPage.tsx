import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { appConfig } from '@/lib/config';

export function AboutPage() {
  const version = appConfig().version;
  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-bold">About</h1>
      <Card className="max-w-lg">
        <CardHeader>
          <CardTitle>About</CardTitle>
        </CardHeader>
        <CardContent className="space-y-2 text-sm text-muted-foreground">
          <p>Dorvane{version ? ` v${version}` : ''}</p>
          <p>
            End-to-end encrypted desktop CRM. Each workspace has its own key; changes are sealed with AES-256-GCM
            before they leave this device and pass through a relay that never holds the keys.
          </p>
          <p>Built with C++, SQLite, OpenSSL, WebKitGTK, React and Tailwind CSS.</p>
        </CardContent>
      </Card>
    </div>
  );
}
