import type { ReactNode } from 'react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Sheet,
  SheetContent,
  SheetHeader,
  SheetTitle,
} from '@/components/ui';
import { useCompanies, useContacts } from '@/hooks/commands';
import { FormError, NumberInput, type NumberText } from './fields';
import type { Choice } from './stages';

/** The value of the "None" choice, which stands for null. */
export const NONE = 'none';

export function Field({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      {children}
    </div>
  );
}

export interface ChoiceSelectProps {
  id: string;
  choices: readonly Choice[];
  value: string;
  onValueChange: (value: string) => void;
  placeholder?: string;
  /** Offer "None" (value NONE) first. */
  withNone?: boolean;
}

/**
 * A select over a fixed list. A stored value outside the list shows an empty
 * select, and stays what it is unless the user picks another.
 */
export function ChoiceSelect({ id, choices, value, onValueChange, placeholder, withNone = false }: ChoiceSelectProps) {
  const shown = (withNone && value === NONE) || choices.some((c) => c.value === value) ? value : '';
  return (
    <Select value={shown} onValueChange={onValueChange}>
      <SelectTrigger id={id} className="w-full">
        <SelectValue placeholder={placeholder} />
      </SelectTrigger>
      <SelectContent>
        {withNone && <SelectItem value={NONE}>None</SelectItem>}
        {choices.map((c) => (
          <SelectItem key={c.value} value={c.value}>
            {c.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

type PickerProps = Omit<ChoiceSelectProps, 'choices' | 'placeholder' | 'withNone'>;

/** "None", then every company of the workspace by name. */
export function CompanySelect(props: PickerProps) {
  const companies = useCompanies();
  const choices = (companies.data ?? []).map((c) => ({ value: c.id, label: c.name }));
  return <ChoiceSelect {...props} choices={choices} placeholder="Select company" withNone />;
}

/** "None", then every contact of the workspace as first and last name. */
export function ContactSelect(props: PickerProps) {
  const contacts = useContacts();
  const choices = (contacts.data ?? []).map((c) => ({ value: c.id, label: `${c.first_name} ${c.last_name}` }));
  return <ChoiceSelect {...props} choices={choices} placeholder="Select contact" withNone />;
}

export interface AmountAndCloseDateProps {
  idPrefix: string;
  amount: NumberText;
  onAmountChange: (value: NumberText) => void;
  amountValid: boolean;
  closeDate: string;
  onCloseDateChange: (value: string) => void;
}

/** The amount and close date side by side, as the edit dialogs show them. */
export function AmountAndCloseDate(p: AmountAndCloseDateProps) {
  return (
    <div className="grid grid-cols-2 gap-3">
      <Field id={`${p.idPrefix}-amount`} label="Amount">
        <NumberInput
          id={`${p.idPrefix}-amount`}
          step="any"
          value={p.amount}
          onValueChange={p.onAmountChange}
          invalid={!p.amountValid}
          hint="Enter a number, or leave it empty."
        />
      </Field>
      <Field id={`${p.idPrefix}-close`} label="Close Date">
        <Input id={`${p.idPrefix}-close`} type="date" value={p.closeDate} onChange={(e) => p.onCloseDateChange(e.target.value)} />
      </Field>
    </div>
  );
}

export interface FormDialogProps {
  title: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSubmit: () => void;
  /** The failed command's text, shown above the button; the dialog stays open. */
  error: string | null | undefined;
  /** Shown between the error and the button. */
  note?: ReactNode;
  submitLabel: string;
  disabled: boolean;
  children: ReactNode;
}

/** The one form of a dialog or sheet: its fields, the error, the full-width submit button. */
function FormBody(p: FormDialogProps) {
  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        p.onSubmit();
      }}
    >
      {p.children}
      <FormError error={p.error} />
      {p.note}
      <Button type="submit" className="w-full" disabled={p.disabled}>
        {p.submitLabel}
      </Button>
    </form>
  );
}

/** A centred dialog holding one form with its full-width submit button. */
export function FormDialog(p: FormDialogProps) {
  return (
    <Dialog open={p.open} onOpenChange={p.onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>{p.title}</DialogTitle>
        </DialogHeader>
        <FormBody {...p} />
      </DialogContent>
    </Dialog>
  );
}

/** The same form in a sheet at the side. */
export function FormSheet(p: FormDialogProps) {
  return (
    <Sheet open={p.open} onOpenChange={p.onOpenChange}>
      <SheetContent aria-describedby={undefined}>
        <SheetHeader>
          <SheetTitle>{p.title}</SheetTitle>
        </SheetHeader>
        <FormBody {...p} />
      </SheetContent>
    </Sheet>
  );
}
