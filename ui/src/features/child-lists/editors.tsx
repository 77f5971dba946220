import * as React from 'react';
import { Plus, Star, Trash2 } from 'lucide-react';
import { Button, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui';
import { cn } from '@/lib/cn';
import { DialCodePicker } from './DialCodePicker';
import { format_phone } from './phone';
import { parse_phone_entry, phone_entry_hint } from './phone_entry';
import {
  ADDRESS_TYPES,
  EMAIL_TYPES,
  PHONE_TYPES,
  SOCIAL_PLATFORMS,
  new_address_row,
  new_email_row,
  new_phone_row,
  new_social_row,
  remove_flagged,
  replace_row,
  set_primary,
  social_platform,
  type_label,
  type AddressRow,
  type EmailRow,
  type PhoneRow,
  type SocialRow,
} from './rows';

// Controlled editors: each reports the whole new list on every change and
// keeps nothing of its own; the owning sheet holds and writes the lists.

interface ListEditorProps<Row> {
  value: Row[];
  onChange: (rows: Row[]) => void;
}

function TypeSelect({ value, types, onChange, label }: {
  value: string;
  types: readonly string[];
  onChange: (value: string) => void;
  label: string;
}) {
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger size="sm" className="w-28 shrink-0" aria-label={label}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {types.map((word) => (
          <SelectItem key={word} value={word}>
            {type_label(word)}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function PrimaryStar({ primary, onPress }: { primary: boolean; onPress: () => void }) {
  return (
    <Button
      type="button"
      variant="ghost"
      size="icon-sm"
      title="Set as primary"
      aria-label="Set as primary"
      aria-pressed={primary}
      onClick={onPress}
    >
      <Star className={cn('size-4', primary ? 'fill-yellow-400 text-yellow-500' : 'text-muted-foreground')} />
    </Button>
  );
}

function RemoveButton({ onPress, what }: { onPress: () => void; what: string }) {
  return (
    <Button type="button" variant="ghost" size="icon-sm" aria-label={`Remove ${what}`} onClick={onPress}>
      <Trash2 className="size-4 text-muted-foreground" />
    </Button>
  );
}

function AddButton({ label, onPress }: { label: string; onPress: () => void }) {
  return (
    <Button type="button" variant="outline" size="sm" className="w-full" onClick={onPress}>
      <Plus />
      {label}
    </Button>
  );
}

// The number field of a phone row. Plain digits are formatted by the dial code's mask as they
// are typed. A text that begins with "+" sets the row's dial code from its digits, and whatever
// follows the number ("ext 12") stays out of it: while such a text is being typed it is shown
// as typed, and a hint says what was not taken.
function PhoneNumberField({ digits, dial, onChange }: {
  digits: string;
  dial: string;
  onChange: (dial: string, digits: string) => void;
}) {
  const [draft, setDraft] = React.useState<string | null>(null);
  const [hint, setHint] = React.useState<string | null>(null);
  const hintId = React.useId();
  const take = (text: string) => {
    const entry = parse_phone_entry(text, dial);
    setHint(phone_entry_hint(entry));
    const unfinished = entry.state !== 'complete' || entry.extension !== null;
    setDraft(unfinished ? text : null);
    if (entry.state === 'complete') onChange(entry.dial, entry.digits);
  };
  return (
    <div className="min-w-0 flex-1 space-y-1">
      <Input
        inputMode="tel"
        placeholder="Phone number"
        aria-label="Phone number"
        aria-describedby={hint ? hintId : undefined}
        value={draft ?? format_phone(digits, dial)}
        onChange={(e) => take(e.target.value)}
        onBlur={() => setDraft(null)}
      />
      {hint ? (
        <p id={hintId} className="text-xs text-muted-foreground" role="status">
          {hint}
        </p>
      ) : null}
    </div>
  );
}

export function PhoneListEditor({ value, onChange }: ListEditorProps<PhoneRow>) {
  const update = (i: number, patch: Partial<PhoneRow>) => onChange(replace_row(value, i, { ...value[i], ...patch }));
  return (
    <div className="space-y-2" data-editor="phones">
      {value.map((row, i) => {
        const dial = row.country_code || '+1';
        return (
          <div key={row.id ?? `new-${i}`} className="space-y-2 rounded-md border p-2">
            <div className="flex gap-2">
              <DialCodePicker value={dial} onChange={(code) => update(i, { country_code: code })} />
              <PhoneNumberField
                digits={row.phone_number}
                dial={dial}
                onChange={(country_code, phone_number) => update(i, { country_code, phone_number })}
              />
            </div>
            <div className="flex items-center gap-1">
              <TypeSelect
                label="Phone type"
                value={row.phone_type || 'mobile'}
                types={PHONE_TYPES}
                onChange={(phone_type) => update(i, { phone_type })}
              />
              <div className="flex-1" />
              <PrimaryStar primary={row.is_primary} onPress={() => onChange(set_primary(value, i))} />
              <RemoveButton what="phone" onPress={() => onChange(remove_flagged(value, i))} />
            </div>
          </div>
        );
      })}
      <AddButton label="Add Phone" onPress={() => onChange([...value, new_phone_row(value)])} />
    </div>
  );
}

export function EmailListEditor({ value, onChange }: ListEditorProps<EmailRow>) {
  const update = (i: number, patch: Partial<EmailRow>) => onChange(replace_row(value, i, { ...value[i], ...patch }));
  return (
    <div className="space-y-2" data-editor="emails">
      {value.map((row, i) => (
        <div key={row.id ?? `new-${i}`} className="flex items-center gap-1">
          <Input
            type="email"
            placeholder="name@example.com"
            aria-label="Email address"
            value={row.email}
            onChange={(e) => update(i, { email: e.target.value })}
          />
          <TypeSelect
            label="Email type"
            value={row.email_type || 'work'}
            types={EMAIL_TYPES}
            onChange={(email_type) => update(i, { email_type })}
          />
          <PrimaryStar primary={row.is_primary} onPress={() => onChange(set_primary(value, i))} />
          <RemoveButton what="email" onPress={() => onChange(remove_flagged(value, i))} />
        </div>
      ))}
      <AddButton label="Add Email" onPress={() => onChange([...value, new_email_row(value)])} />
    </div>
  );
}

export function SocialListEditor({ value, onChange }: ListEditorProps<SocialRow>) {
  const update = (i: number, patch: Partial<SocialRow>) => onChange(replace_row(value, i, { ...value[i], ...patch }));
  const remove = (i: number) => onChange(value.filter((_, j) => j !== i));
  return (
    <div className="space-y-2" data-editor="socials">
      {value.map((row, i) => {
        const known = social_platform(row.platform);
        return (
          <div key={row.id ?? `new-${i}`} className="flex items-center gap-1">
            <Select value={known ? row.platform : undefined} onValueChange={(platform) => update(i, { platform })}>
              <SelectTrigger size="sm" className="w-36 shrink-0" aria-label="Platform">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {SOCIAL_PLATFORMS.map((platform) => (
                  <SelectItem key={platform.id} value={platform.id}>
                    {platform.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <Input
              placeholder={known?.placeholder ?? 'URL or handle'}
              aria-label="Profile URL"
              value={row.url}
              onChange={(e) => update(i, { url: e.target.value })}
            />
            <RemoveButton what="social profile" onPress={() => remove(i)} />
          </div>
        );
      })}
      <AddButton label="Add Social" onPress={() => onChange([...value, new_social_row()])} />
    </div>
  );
}

const ADDRESS_FIELDS = [
  ['city', 'City'],
  ['state', 'State/Province'],
  ['postal_code', 'Postal code'],
  ['country', 'Country'],
] as const;

export function AddressListEditor({ value, onChange }: ListEditorProps<AddressRow>) {
  const update = (i: number, patch: Partial<AddressRow>) => onChange(replace_row(value, i, { ...value[i], ...patch }));
  return (
    <div className="space-y-2" data-editor="addresses">
      {value.map((row, i) => (
        <div key={row.id ?? `new-${i}`} className="space-y-2 rounded-md border p-2">
          <div className="flex items-center gap-1">
            <TypeSelect
              label="Address type"
              value={row.address_type || 'work'}
              types={ADDRESS_TYPES}
              onChange={(address_type) => update(i, { address_type })}
            />
            <div className="flex-1" />
            <PrimaryStar primary={row.is_primary} onPress={() => onChange(set_primary(value, i))} />
            <RemoveButton what="address" onPress={() => onChange(remove_flagged(value, i))} />
          </div>
          <Input
            placeholder="Street address"
            aria-label="Street address"
            value={row.street ?? ''}
            onChange={(e) => update(i, { street: e.target.value })}
          />
          <div className="grid grid-cols-2 gap-2">
            {ADDRESS_FIELDS.map(([field, label]) => (
              <Input
                key={field}
                placeholder={label}
                aria-label={label}
                value={row[field] ?? ''}
                onChange={(e) => update(i, { [field]: e.target.value } as Partial<AddressRow>)}
              />
            ))}
          </div>
        </div>
      ))}
      <AddButton label="Add Address" onPress={() => onChange([...value, new_address_row(value)])} />
    </div>
  );
}

export function EditorSection({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="space-y-2">
      <h3 className="text-sm font-semibold">{title}</h3>
      {children}
    </section>
  );
}
