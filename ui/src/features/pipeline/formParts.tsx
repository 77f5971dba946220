import { Input } from '@/components/ui';
import { ChoiceSelect, Field, type ChoiceSelectProps } from '@/components/form';
import { useCompanies, useContacts } from '@/hooks/commands';
import { NumberInput, type NumberText } from './fields';

// The pickers and field pairs only the pipeline forms use; the form kit itself
// is in components/form.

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
