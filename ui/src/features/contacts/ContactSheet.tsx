import { Input, Label } from '@/components/ui';
import { useCreateContact, useUpdateContact } from '@/hooks/commands';
import type { Contact, ContactInput } from '@/lib/types';
import { EditorSection } from '../child-lists/editors';
import { OwnerSheetFrame, type OwnerSheetProps } from '../child-lists/OwnerPages';
import { new_email_row, new_phone_row, type ChildLists } from '../child-lists/rows';
import { lists_with_own_fields, own_email, own_phone, own_phone_on_save } from './own-fields';

export interface ContactForm {
  first_name: string;
  last_name: string;
  // Absent until typed in; null once cleared.
  job_title?: string | null;
  email?: string | null;
  phone?: string | null;
  city?: string | null;
}

export interface ContactSheetState {
  form: ContactForm;
  lists: ChildLists;
}

export function newContactState(): ContactSheetState {
  return {
    form: { first_name: '', last_name: '' },
    lists: { phones: [new_phone_row([])], emails: [new_email_row([])], socials: [], addresses: [] },
  };
}

export function editContactState(contact: Contact, lists: ChildLists): ContactSheetState {
  return {
    form: {
      first_name: contact.first_name,
      last_name: contact.last_name,
      email: contact.email,
      phone: contact.phone,
      job_title: contact.job_title,
      city: contact.city,
    },
    lists: lists_with_own_fields(lists, contact),
  };
}

function createInput({ form, lists }: ContactSheetState): ContactInput {
  const data: ContactInput = { first_name: form.first_name, last_name: form.last_name };
  if (form.job_title !== undefined) data.job_title = form.job_title;
  const phone = own_phone(lists.phones);
  const email = own_email(lists.emails);
  if (phone !== undefined) data.phone = phone;
  if (email !== undefined) data.email = email;
  return data;
}

function updateInput({ form, lists }: ContactSheetState): ContactInput {
  return {
    first_name: form.first_name,
    last_name: form.last_name,
    // The sheet shows the stored phone and e-mail as rows of their lists, so the lists decide:
    // a removed row clears the column.
    email: own_email(lists.emails) ?? null,
    phone: own_phone_on_save(lists.phones, form.phone),
    job_title: form.job_title ?? null,
    // The sheet has no city field: the loaded value goes back unchanged.
    city: form.city ?? null,
  };
}

export function ContactSheet({ state, onStateChange, ...sheet }: OwnerSheetProps<ContactSheetState>) {
  const createContact = useCreateContact();
  const updateContact = useUpdateContact();
  const { form } = state;
  const setForm = (patch: Partial<ContactForm>) => onStateChange({ ...state, form: { ...form, ...patch } });
  const create = sheet.mode === 'create';

  return (
    <OwnerSheetFrame
      {...sheet}
      state={state}
      onStateChange={onStateChange}
      owner="contact"
      noun="Contact"
      createDescription="Add a contact with their phone numbers, e-mails, profiles and addresses."
      ready={form.first_name !== '' && form.last_name !== ''}
      createOwner={() => createContact.mutateAsync(createInput(state))}
      updateOwner={(id) => updateContact.mutateAsync({ id, data: updateInput(state) })}
    >
      <EditorSection title="Basic Info">
        <div className="grid grid-cols-2 gap-3">
          <div className="space-y-1.5">
            <Label htmlFor="contact-first-name">{create ? 'First Name *' : 'First Name'}</Label>
            <Input
              id="contact-first-name"
              value={form.first_name}
              onChange={(e) => setForm({ first_name: e.target.value })}
            />
          </div>
          <div className="space-y-1.5">
            <Label htmlFor="contact-last-name">{create ? 'Last Name *' : 'Last Name'}</Label>
            <Input
              id="contact-last-name"
              value={form.last_name}
              onChange={(e) => setForm({ last_name: e.target.value })}
            />
          </div>
        </div>
        <div className="space-y-1.5">
          <Label htmlFor="contact-job-title">Job Title</Label>
          <Input
            id="contact-job-title"
            value={form.job_title ?? ''}
            onChange={(e) => setForm({ job_title: e.target.value === '' ? null : e.target.value })}
          />
        </div>
      </EditorSection>
    </OwnerSheetFrame>
  );
}
