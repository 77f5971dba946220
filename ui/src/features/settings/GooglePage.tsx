import * as React from 'react';
import { Calendar, CheckCircle2, Loader2, Mail, X } from 'lucide-react';
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui';
import { useGoogleAuthDisconnect, useGoogleAuthStart, useGoogleAuthStatus } from '@/hooks/commands';

function GoogleMark() {
  return (
    <svg viewBox="0 0 48 48" className="size-5" aria-hidden="true">
      <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9 3.6l6.7-6.7C35.6 2.4 30.2 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.8 6C12.4 13.6 17.7 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.5 5.8c4.4-4 6.8-10 6.8-17.2z" />
      <path fill="#FBBC05" d="M10.5 28.7c-.5-1.4-.8-3-.8-4.7s.3-3.2.8-4.7l-7.8-6C1 16.6 0 20.2 0 24s1 7.4 2.7 10.7l7.8-6z" />
      <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.8-5.8l-7.5-5.8c-2.1 1.4-4.8 2.3-8.3 2.3-6.3 0-11.6-4.1-13.5-9.8l-7.8 6C6.6 42.6 14.6 48 24 48z" />
    </svg>
  );
}

export function GooglePage() {
  const status = useGoogleAuthStatus();
  const start = useGoogleAuthStart();
  const disconnect = useGoogleAuthDisconnect();
  const [error, setError] = React.useState('');
  const connected = status.data?.connected === true;

  const connect = () => {
    setError('');
    start.mutate(undefined, { onError: (reason) => setError(String(reason)) });
  };

  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-bold">Google</h1>
      <Card className="max-w-lg">
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <GoogleMark />
            Google Integration
          </CardTitle>
          <CardDescription>Connect your Google account to access Gmail and Calendar.</CardDescription>
        </CardHeader>
        <CardContent className="space-y-3">
          {connected ? (
            <>
              <div className="flex flex-wrap items-center gap-2">
                <Badge variant="outline" className="border-green-600 text-green-700">
                  <CheckCircle2 />
                  Connected
                </Badge>
                {status.data?.email ? <span className="text-sm text-muted-foreground">{status.data.email}</span> : null}
              </div>
              <div className="flex gap-4 text-sm">
                <span className="flex items-center gap-1">
                  <Mail className="size-4" />
                  Gmail
                </span>
                <span className="flex items-center gap-1">
                  <Calendar className="size-4" />
                  Calendar
                </span>
              </div>
              <Button variant="outline" size="sm" disabled={disconnect.isPending} onClick={() => disconnect.mutate()}>
                <X />
                Disconnect
              </Button>
            </>
          ) : (
            <>
              <p className="text-sm text-muted-foreground">
                Connect Google to see emails and calendar events for your contacts.
              </p>
              <Button disabled={start.isPending} onClick={connect}>
                {start.isPending ? <Loader2 className="animate-spin" /> : null}
                {start.isPending ? 'Connecting...' : 'Connect Google Account'}
              </Button>
              {error ? <p className="text-sm text-destructive">{error}</p> : null}
            </>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
