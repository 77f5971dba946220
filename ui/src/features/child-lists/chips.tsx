import * as React from 'react';
import { ExternalLink, Mail, Phone as PhoneIcon } from 'lucide-react';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui';
import { openOutsideLink, safeHref, type LinkKind } from '@/lib/links';
import type { Address, Email, Phone, Social } from '@/lib/types';
import { phone_display } from './phone';
import { location_line, social_label, web_link } from './rows';

// Chips in the list tables. Every link made from stored data leaves through
// the safe-link helper and the shell's opener; a value that is not a safe
// link of its kind is shown as plain text and opens nothing.

const CHIP =
  'inline-flex max-w-full items-center gap-1 rounded-md bg-muted px-1.5 py-0.5 text-xs text-foreground';

/** Opens a stored value as an outside link; failures are ignored. */
export function openStored(kind: LinkKind, value: string) {
  void openOutsideLink(kind, value).catch(() => undefined);
}

export function LinkChip({ kind, value, tooltip, children }: {
  kind: LinkKind;
  value: string;
  tooltip: string;
  children: React.ReactNode;
}) {
  const safe = safeHref(kind, value) !== null;
  const chip = safe ? (
    <button
      type="button"
      data-chip={kind}
      className={`${CHIP} cursor-pointer hover:bg-accent`}
      onClick={(e) => {
        // The chip acts on its own; the row's click must not open the record.
        e.stopPropagation();
        openStored(kind, value);
      }}
    >
      {children}
    </button>
  ) : (
    <span
      data-chip={kind}
      data-unsafe="true"
      className={`${CHIP} text-muted-foreground`}
      onClick={(e) => e.stopPropagation()}
    >
      {children}
    </span>
  );
  return (
    <Tooltip>
      <TooltipTrigger asChild>{chip}</TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}

function Fallback({ text, mono = false }: { text?: string | null; mono?: boolean }) {
  if (!text) return <span className="text-muted-foreground">-</span>;
  return <span dir="auto" className={`text-xs text-muted-foreground ${mono ? 'font-mono' : ''}`}>{text}</span>;
}

function ChipList({ children }: { children: React.ReactNode }) {
  return <div className="flex flex-wrap gap-1">{children}</div>;
}

export function EmailChips({ emails, fallback }: { emails: Email[]; fallback?: string | null }) {
  if (emails.length === 0) return <Fallback text={fallback} />;
  return (
    <ChipList>
      {emails.map((row) => (
        <LinkChip key={row.id} kind="mailto" value={row.email} tooltip={`Email: ${row.email}`}>
          <Mail className="size-3 shrink-0" />
          <span className="truncate" dir="auto" title={row.email}>{row.email}</span>
          <span className="text-[10px] text-muted-foreground">{row.email_type}</span>
        </LinkChip>
      ))}
    </ChipList>
  );
}

export function PhoneChips({ phones, fallback }: { phones: Phone[]; fallback?: string | null }) {
  if (phones.length === 0) return <Fallback text={fallback} mono />;
  return (
    <ChipList>
      {phones.map((row) => (
        <LinkChip
          key={row.id}
          kind="tel"
          value={`${row.country_code}${row.phone_number}`}
          tooltip={`Call: ${row.country_code} ${row.phone_number}`}
        >
          <PhoneIcon className="size-3 shrink-0" />
          <span className="whitespace-nowrap">
            {phone_display(row.phone_number, row.country_code)}
          </span>
          <span className="text-[10px] text-muted-foreground">{row.phone_type}</span>
        </LinkChip>
      ))}
    </ChipList>
  );
}

export function SocialChips({ socials }: { socials: Social[] }) {
  if (socials.length === 0) return <Fallback />;
  return (
    <ChipList>
      {socials.map((row) => {
        const label = social_label(row.platform);
        return (
          <LinkChip key={row.id} kind="web" value={web_link(row.url)} tooltip={`${label}: ${row.url}`}>
            <span>{label}</span>
            <ExternalLink className="size-3 shrink-0" />
          </LinkChip>
        );
      })}
    </ChipList>
  );
}

export function WebsiteChip({ website }: { website?: string | null }) {
  if (!website) return <Fallback />;
  return (
    <LinkChip kind="web" value={web_link(website)} tooltip={website}>
      <span className="truncate" title={website}>{website}</span>
      <ExternalLink className="size-3 shrink-0" />
    </LinkChip>
  );
}

export function LocationSummary({ addresses, fallback }: { addresses: Address[]; fallback?: string | null }) {
  if (addresses.length === 0) return <Fallback text={fallback} />;
  return (
    <div className="space-y-0.5 text-xs">
      {addresses.slice(0, 2).map((row) => (
        <div key={row.id} className="truncate" dir="auto" title={location_line(row)}>
          {location_line(row)}
        </div>
      ))}
    </div>
  );
}
