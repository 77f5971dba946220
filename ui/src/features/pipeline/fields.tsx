import type { ComponentProps } from 'react';
import { Input } from '@/components/ui';
import { parseDateOnly, parseUtcTime } from '@/lib/format';

// Number fields of the pipeline forms. What the user typed is kept as text:
// a text that is not a number is marked invalid and nothing is saved, never a
// silent 0; an emptied field means "no value".

export interface NumberText {
  text: string;
  /** The browser could not read what was typed (it then reports an empty value). */
  bad: boolean;
}

export type NumberRead = { ok: true; value: number | null } | { ok: false };

export const emptyNumber: NumberText = { text: '', bad: false };

export function numberText(value: number | null | undefined): NumberText {
  return { text: typeof value === 'number' ? String(value) : '', bad: false };
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export function parseAmount(field: NumberText): NumberRead {
  if (field.bad) return { ok: false };
  const t = field.text.trim();
  if (t === '') return { ok: true, value: null };
  if (!DECIMAL.test(t)) return { ok: false };
  const n = Number(t);
  return Number.isFinite(n) ? { ok: true, value: n } : { ok: false };
}

/** A probability is a whole number of percent from 0 to 100. */
export function parseProbability(field: NumberText): NumberRead {
  if (field.bad) return { ok: false };
  const t = field.text.trim();
  if (t === '') return { ok: true, value: null };
  if (!/^\d+$/.test(t)) return { ok: false };
  const n = Number(t);
  return n <= 100 ? { ok: true, value: n } : { ok: false };
}

/** A column's total: a missing amount counts as 0; currencies are added as they are. */
export function columnTotal(deals: readonly { amount?: number | null }[]): number {
  return deals.reduce((sum, d) => sum + (typeof d.amount === 'number' ? d.amount : 0), 0);
}

export interface NumberInputProps extends Omit<ComponentProps<'input'>, 'value' | 'onChange' | 'type'> {
  value: NumberText;
  onValueChange: (value: NumberText) => void;
  invalid: boolean;
  /** Shown under the field while it is invalid. */
  hint: string;
}

export function NumberInput({ value, onValueChange, invalid, hint, id, ...props }: NumberInputProps) {
  const hintId = id ? `${id}-hint` : undefined;
  return (
    <>
      <Input
        id={id}
        type="number"
        value={value.text}
        aria-invalid={invalid || undefined}
        aria-describedby={invalid ? hintId : undefined}
        onChange={(e) => onValueChange({ text: e.target.value, bad: e.target.validity.badInput })}
        {...props}
      />
      {invalid && (
        <p id={hintId} className="text-xs text-destructive">
          {hint}
        </p>
      )}
    </>
  );
}

/** A stored creation time (UTC) as its date in the web view's local date form. */
export function createdDate(text: string | null | undefined): string {
  return parseUtcTime(text)?.toLocaleDateString() ?? '';
}

/** A stored calendar day in the local date form, the same day in every time zone. */
export function dayDate(text: string | null | undefined): string {
  return parseDateOnly(text)?.toLocaleDateString() ?? '';
}

/** A probability as "55%", or "-" when none. */
export function percentOrDash(value: number | null | undefined): string {
  return typeof value === 'number' ? `${value}%` : '-';
}
