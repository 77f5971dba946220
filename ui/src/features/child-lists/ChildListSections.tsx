import { Loader2 } from 'lucide-react';
import { Button, Separator } from '@/components/ui';
import { AddressListEditor, EditorSection, EmailListEditor, PhoneListEditor, SocialListEditor } from './editors';
import type { ChildLists } from './rows';

/** The four list editors of a contact or company sheet, each under its rule. */
export function ChildListSections({ lists, onChange }: {
  lists: ChildLists;
  onChange: <K extends keyof ChildLists>(kind: K, rows: ChildLists[K]) => void;
}) {
  return (
    <>
      <Separator />
      <EditorSection title="Phone Numbers">
        <PhoneListEditor value={lists.phones} onChange={(rows) => onChange('phones', rows)} />
      </EditorSection>
      <Separator />
      <EditorSection title="Email Addresses">
        <EmailListEditor value={lists.emails} onChange={(rows) => onChange('emails', rows)} />
      </EditorSection>
      <Separator />
      <EditorSection title="Social Media">
        <SocialListEditor value={lists.socials} onChange={(rows) => onChange('socials', rows)} />
      </EditorSection>
      <Separator />
      <EditorSection title="Addresses">
        <AddressListEditor value={lists.addresses} onChange={(rows) => onChange('addresses', rows)} />
      </EditorSection>
    </>
  );
}

/** The sheet's error line and its one submit button. */
export function SheetSubmit({ error, busy, disabled, idle, running }: {
  error: string | null;
  busy: boolean;
  disabled: boolean;
  idle: string;
  running: string;
}) {
  return (
    <>
      {error ? (
        <p role="alert" className="rounded-md bg-destructive/10 p-2 text-sm break-words text-destructive">
          {error}
        </p>
      ) : null}
      <Button type="submit" className="w-full" disabled={busy || disabled}>
        {busy ? <Loader2 className="animate-spin" /> : null}
        {busy ? running : idle}
      </Button>
    </>
  );
}
