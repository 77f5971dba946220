import { useRef, useState } from 'react';
import { Input, Separator, Textarea } from '@/components/ui';
import { Switch } from '@/components/ui/switch';
import { useCreateCompany, useCreateContact, useCreateDeal } from '@/hooks/commands';
import { ChoiceSelect, Field, FormSheet, useOpenedWith } from '@/components/form';
import { LEAD_SOURCES } from './stages';

interface LeadForm {
  leadName: string;
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
  companyName: string;
  source: string;
  description: string;
  createContact: boolean;
  createCompany: boolean;
}

const DEFAULTS: LeadForm = {
  leadName: '',
  firstName: '',
  lastName: '',
  email: '',
  phone: '',
  companyName: '',
  source: 'inbound',
  description: '',
  createContact: true,
  createCompany: false,
};

// What an earlier, failed press already created. A new press links these
// instead of creating a second contact or company.
interface Made {
  contactId?: string;
  companyId?: string;
}

/**
 * The New Lead panel; it keeps its inputs while closed, until a lead is created. Closing it with
 * unsaved typing asks first; discarded, the typing is gone.
 */
export function NewLeadSheet({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [form, setForm] = useState<LeadForm>(DEFAULTS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const made = useRef<Made>({});
  const createContact = useCreateContact();
  const createCompany = useCreateCompany();
  const createDeal = useCreateDeal();

  const set = <K extends keyof LeadForm>(key: K, value: LeadForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const typed = useOpenedWith(open, form);
  // Discarded, the panel forgets the typing and what a failed press made for it.
  const discard = () => {
    setForm(typed.openedWith);
    made.current = {};
    setError(null);
  };

  const submit = async () => {
    if (form.leadName === '' || busy) return;
    setBusy(true);
    setError(null);
    try {
      const wantsContact = form.createContact && (form.firstName !== '' || form.lastName !== '');
      let contactId: string | null = null;
      if (wantsContact) {
        if (!made.current.contactId) {
          const contact = await createContact.mutateAsync({
            first_name: form.firstName,
            last_name: form.lastName,
            email: form.email || null,
            phone: form.phone || null,
          });
          made.current.contactId = contact.id;
        }
        contactId = made.current.contactId;
      }
      const wantsCompany = form.createCompany && form.companyName !== '';
      let companyId: string | null = null;
      if (wantsCompany) {
        if (!made.current.companyId) {
          const company = await createCompany.mutateAsync({ name: form.companyName });
          made.current.companyId = company.id;
        }
        companyId = made.current.companyId;
      }
      await createDeal.mutateAsync({
        name: form.leadName,
        stage: 'new_lead',
        pipeline_type: 'lead',
        source: form.source || null,
        description: form.description || null,
        contact_id: contactId,
        company_id: companyId,
      });
      made.current = {};
      setForm(DEFAULTS);
      onOpenChange(false);
    } catch (err) {
      setError(String(err));
    } finally {
      setBusy(false);
    }
  };

  const kept = [made.current.contactId && 'the contact', made.current.companyId && 'the company'].filter(Boolean);

  return (
    <FormSheet
      title="New Lead"
      open={open}
      onOpenChange={onOpenChange}
      unsaved={typed.unsaved}
      onDiscard={discard}
      onSubmit={() => void submit()}
      error={error}
      note={
        error &&
        kept.length > 0 && (
          <p className="text-xs text-muted-foreground">
            Already created: {kept.join(' and ')}. Pressing again links {kept.length > 1 ? 'them' : 'it'} and runs only
            what failed.
          </p>
        )
      }
      submitLabel={busy ? 'Creating...' : 'Create Lead'}
      disabled={busy || form.leadName === ''}
    >
      <Field id="lead-name" label="Lead Name *">
        <Input
          id="lead-name"
          placeholder="e.g. Website inquiry - Acme Corp"
          value={form.leadName}
          onChange={(e) => set('leadName', e.target.value)}
        />
      </Field>
      <Separator />
      <div className="flex flex-col gap-3">
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold">Contact Info</h3>
          <label className="flex items-center gap-2 text-xs text-muted-foreground">
            Create Contact
            <Switch
              aria-label="Create Contact"
              checked={form.createContact}
              onCheckedChange={(v) => set('createContact', v)}
            />
          </label>
        </div>
        <div className="grid grid-cols-2 gap-3">
          <Field id="lead-first" label="First Name">
            <Input id="lead-first" value={form.firstName} onChange={(e) => set('firstName', e.target.value)} />
          </Field>
          <Field id="lead-last" label="Last Name">
            <Input id="lead-last" value={form.lastName} onChange={(e) => set('lastName', e.target.value)} />
          </Field>
        </div>
        <Field id="lead-email" label="Email">
          <Input id="lead-email" type="email" value={form.email} onChange={(e) => set('email', e.target.value)} />
        </Field>
        <Field id="lead-phone" label="Phone">
          <Input id="lead-phone" type="tel" value={form.phone} onChange={(e) => set('phone', e.target.value)} />
        </Field>
      </div>
      <Separator />
      <Field id="lead-company" label="Company Name">
        <Input
          id="lead-company"
          placeholder="Optional"
          value={form.companyName}
          onChange={(e) => {
            const name = e.target.value;
            setForm((f) => ({ ...f, companyName: name, createCompany: name === '' ? false : f.createCompany }));
          }}
        />
        {form.companyName !== '' && (
          <label className="flex items-center justify-between text-sm">
            Create Company Record
            <Switch
              aria-label="Create Company"
              checked={form.createCompany}
              onCheckedChange={(v) => set('createCompany', v)}
            />
          </label>
        )}
      </Field>
      <Separator />
      <Field id="lead-source" label="Source">
        <ChoiceSelect id="lead-source" choices={LEAD_SOURCES} value={form.source} onValueChange={(v) => set('source', v)} />
      </Field>
      <Field id="lead-description" label="Description">
        <Textarea
          id="lead-description"
          rows={3}
          placeholder="Additional notes..."
          value={form.description}
          onChange={(e) => set('description', e.target.value)}
        />
      </Field>
    </FormSheet>
  );
}
