import * as React from 'react';
import { Calendar, ExternalLink, Globe, Mail, MapPin, Phone as PhoneIcon } from 'lucide-react';
import { Badge, Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { safeHref, type LinkKind } from '@/lib/links';
import { parseUtcTime } from '@/lib/format';
import type { Address, Email, Phone, Social } from '@/lib/types';
import { openStored } from './chips';
import { phone_display } from './phone';
import { social_label, web_link } from './rows';

// The one-third column of a contact's or company's detail page.

function SideCard({ icon: Icon, title, children }: {
  icon: React.ComponentType<{ className?: string }>;
  title: string;
  children: React.ReactNode;
}) {
  return (
    <Card data-card={title}>
      <CardHeader className="pb-2">
        <CardTitle className="flex items-center gap-2 text-sm">
          <Icon className="size-4 text-muted-foreground" />
          {title}
        </CardTitle>
      </CardHeader>
      <CardContent className="space-y-2 text-sm">{children}</CardContent>
    </Card>
  );
}

/** A stored value shown as a link-styled button that leaves through the opener, or as text when unsafe. */
export function OutsideLink({ kind, value, children, className = '' }: {
  kind: LinkKind;
  value: string;
  children: React.ReactNode;
  className?: string;
}) {
  if (safeHref(kind, value) === null) return <span className={`break-all ${className}`}>{children}</span>;
  return (
    <button
      type="button"
      data-link={kind}
      className={`inline-flex cursor-pointer items-center gap-1 break-all text-left text-primary underline-offset-4 hover:underline ${className}`}
      onClick={() => openStored(kind, value)}
    >
      {children}
    </button>
  );
}

function Muted({ children }: { children: React.ReactNode }) {
  return <p className="text-sm text-muted-foreground">{children}</p>;
}

export function PhonesCard({ phones, legacy }: { phones: Phone[]; legacy?: string | null }) {
  return (
    <SideCard icon={PhoneIcon} title="Phones">
      {phones.length === 0 ? (
        <>
          <Muted>No phone numbers</Muted>
          {legacy ? <Muted>{legacy} (legacy)</Muted> : null}
        </>
      ) : (
        phones.map((row) => (
          <div key={row.id} className="flex flex-wrap items-center gap-2">
            <span className="font-mono whitespace-nowrap">{phone_display(row.phone_number, row.country_code)}</span>
            <Badge variant="outline">{row.phone_type}</Badge>
            {row.is_primary ? <Badge>Primary</Badge> : null}
          </div>
        ))
      )}
    </SideCard>
  );
}

export function EmailsCard({ emails, legacy }: { emails: Email[]; legacy?: string | null }) {
  return (
    <SideCard icon={Mail} title="Emails">
      {emails.length === 0 ? (
        <>
          <Muted>No emails</Muted>
          {legacy ? <Muted>{legacy} (legacy)</Muted> : null}
        </>
      ) : (
        emails.map((row) => (
          <div key={row.id} className="flex flex-wrap items-center gap-2">
            <OutsideLink kind="mailto" value={row.email}>
              {row.email}
            </OutsideLink>
            <Badge variant="outline">{row.email_type}</Badge>
            {row.is_primary ? <Badge>Primary</Badge> : null}
          </div>
        ))
      )}
    </SideCard>
  );
}

export function SocialCard({ socials }: { socials: Social[] }) {
  if (socials.length === 0) return null;
  return (
    <SideCard icon={Globe} title="Social">
      {socials.map((row) => (
        <div key={row.id} className="flex flex-wrap items-center gap-2">
          <Badge variant="secondary">{social_label(row.platform)}</Badge>
          <OutsideLink kind="web" value={web_link(row.url)} className="text-xs">
            {row.url}
            <ExternalLink className="size-3 shrink-0" />
          </OutsideLink>
        </div>
      ))}
    </SideCard>
  );
}

export function AddressesCard({ addresses }: { addresses: Address[] }) {
  if (addresses.length === 0) return null;
  return (
    <SideCard icon={MapPin} title="Addresses">
      {addresses.map((row) => {
        const middle = [row.city, row.state, row.postal_code].filter((part) => part).join(', ');
        return (
          <div key={row.id} className="space-y-0.5">
            <Badge variant="outline">{row.address_type}</Badge>
            {[row.street, middle, row.country]
              .filter((line) => line)
              .map((line, i) => (
                <div key={i}>{line}</div>
              ))}
          </div>
        );
      })}
    </SideCard>
  );
}

export function CreatedCard({ createdAt }: { createdAt: string }) {
  const when = parseUtcTime(createdAt);
  return (
    <Card data-card="Created">
      <CardContent className="flex items-center gap-2 py-4 text-sm text-muted-foreground">
        <Calendar className="size-4" />
        Created {when ? when.toLocaleDateString() : createdAt}
      </CardContent>
    </Card>
  );
}
