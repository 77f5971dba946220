import { Input, Label, Sheet,
  SheetContent,
  SheetDescription,
  SheetHeader,
  SheetTitle,
} from '@/components/ui';
import { useCreateContact, useUpdateContact } from '@/hooks/commands';
import type { Contact, ContactInput } from '@/lib/types';
import { ChildListSections, SheetSubmit } from '../child-lists/ChildListSections';
import { EditorSection } from '../child-lists/editors';
import { new_email_row, new_phone_row, type ChildLists } from '../child-lists/rows';
import { useOwnerSave } from '../child-lists/useOwnerSave';
import { own_email, own_phone } from './own-fields';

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
    lists,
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
    email: own_email(lists.emails) ?? form.email ?? null,
    phone: own_phone(lists.phones) ?? form.phone ?? null,
    job_title: form.job_title ?? null,
    // The sheet has no city field: the loaded value goes back unchanged.
    city: form.city ?? null,
  };
}

export interface ContactSheetProps {
  mode: 'create' | 'edit';
  open: boolean;
  onOpenChange: (open: boolean) => void;
  state: ContactSheetState;
  onStateChange: (state: ContactSheetState) => void;
  /** The contact being edited (edit mode). */
  contactId?: string;
  /** Called after every step of a create or save has succeeded. */
  onDone: () => void;
}

export function ContactSheet({ mode, open, onOpenChange, state, onStateChange, contactId, onDone }: ContactSheetProps) {
  const createContact = useCreateContact();
  const updateContact = useUpdateContact();
  const { form, lists } = state;
  const { busy, error, submit } = useOwnerSave({
    owner: 'contact',
    mode,
    open,
    ownerId: contactId,
    lists,
    createOwner: () => createContact.mutateAsync(createInput(state)),
    updateOwner: (id) => updateContact.mutateAsync({ id, data: updateInput(state) }),
    onDone,
  });
  const setForm = (patch: Partial<ContactForm>) => onStateChange({ form: { ...form, ...patch }, lists });
  const setList = <K extends keyof ChildLists>(kind: K, rows: ChildLists[K]) =>
    onStateChange({ form, lists: { ...lists, [kind]: rows } });
  const namesFilled = form.first_name !== '' && form.last_name !== '';
  const create = mode === 'create';

  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent className="w-full sm:max-w-lg">
        <SheetHeader>
          <SheetTitle>{create ? 'New Contact' : 'Edit Contact'}</SheetTitle>
          <SheetDescription className="sr-only">
            {create ? 'Add a contact with their phone numbers, e-mails, profiles and addresses.' : 'Change this contact.'}
          </SheetDescription>
        </SheetHeader>
        <form
          className="space-y-5"
          onSubmit={(e) => {
            e.preventDefault();
            if (!busy && namesFilled) void submit();
          }}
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
          <ChildListSections lists={lists} onChange={setList} />
          <SheetSubmit
            error={error}
            busy={busy}
            disabled={!namesFilled}
            idle={create ? 'Create Contact' : 'Save Changes'}
            running={create ? 'Creating...' : 'Saving...'}
          />
        </form>
      </SheetContent>
    </Sheet>
  );
}
