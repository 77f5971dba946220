import * as React from 'react';
import { Input, Label, Separator, Textarea } from '@/components/ui';
import { useCreateCompany, useUpdateCompany } from '@/hooks/commands';
import type { Company, CompanyInput } from '@/lib/types';
import { EditorSection } from '../child-lists/editors';
import { OwnerSheetFrame, type OwnerSheetProps } from '../child-lists/OwnerPages';
import { new_email_row, new_phone_row, type ChildLists } from '../child-lists/rows';
import { ContactPicker } from '../contacts/ContactPicker';

const OPTIONAL = ['domain', 'website', 'industry', 'size', 'description', 'manager_contact_id'] as const;
type OptionalField = (typeof OPTIONAL)[number];

// Optional fields are absent until touched, then the text, or null once cleared.
export type CompanyForm = { name: string; address?: string | null; city?: string | null } & {
  [K in OptionalField]?: string | null;
};

export interface CompanySheetState {
  form: CompanyForm;
  lists: ChildLists;
  managerName?: string | null;
}

export function newCompanyState(): CompanySheetState {
  return {
    form: { name: '' },
    lists: { phones: [new_phone_row([], 'work')], emails: [new_email_row([])], socials: [], addresses: [] },
  };
}

export function editCompanyState(company: Company, lists: ChildLists): CompanySheetState {
  return {
    form: {
      name: company.name,
      domain: company.domain,
      industry: company.industry,
      size: company.size,
      address: company.address,
      city: company.city,
      website: company.website,
      description: company.description,
      manager_contact_id: company.manager_contact_id,
    },
    lists,
    managerName: company.manager_name,
  };
}

function createInput(form: CompanyForm): CompanyInput {
  const data: CompanyInput = { name: form.name };
  for (const field of OPTIONAL) if (form[field] !== undefined) data[field] = form[field];
  return data;
}

function updateInput(form: CompanyForm): CompanyInput {
  return {
    name: form.name,
    domain: form.domain ?? null,
    industry: form.industry ?? null,
    size: form.size ?? null,
    // Filled by imports and shown nowhere: sent back as loaded.
    address: form.address ?? null,
    city: form.city ?? null,
    website: form.website ?? null,
    description: form.description ?? null,
    manager_contact_id: form.manager_contact_id ?? null,
  };
}

export function CompanySheet({ state, onStateChange, ...sheet }: OwnerSheetProps<CompanySheetState>) {
  const createCompany = useCreateCompany();
  const updateCompany = useUpdateCompany();
  const { form } = state;
  const setForm = (patch: Partial<CompanyForm>) => onStateChange({ ...state, form: { ...form, ...patch } });
  const text = (field: OptionalField) => (e: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) =>
    setForm({ [field]: e.target.value === '' ? null : e.target.value });

  const create = sheet.mode === 'create';
  const field = (id: string, label: string, key: OptionalField, placeholder?: string) => (
    <div className="space-y-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} placeholder={placeholder} value={form[key] ?? ''} onChange={text(key)} />
    </div>
  );

  return (
    <OwnerSheetFrame
      {...sheet}
      state={state}
      onStateChange={onStateChange}
      owner="company"
      noun="Company"
      createDescription="Add a company with its contact, phone numbers, e-mails, profiles and addresses."
      ready={form.name !== ''}
      createOwner={() => createCompany.mutateAsync(createInput(form))}
      updateOwner={(id) => updateCompany.mutateAsync({ id, data: updateInput(form) })}
    >
      <EditorSection title="Basic Info">
        <div className="space-y-1.5">
          <Label htmlFor="company-name">{create ? 'Company Name *' : 'Company Name'}</Label>
          <Input id="company-name" value={form.name} onChange={(e) => setForm({ name: e.target.value })} />
        </div>
        <div className="grid grid-cols-2 gap-3">
          {field('company-domain', 'Domain', 'domain', 'example.com')}
          {field('company-website', 'Website', 'website', 'https://...')}
        </div>
        <div className="grid grid-cols-2 gap-3">
          {field('company-industry', 'Industry', 'industry')}
          {field('company-size', 'Size', 'size', 'e.g. 50-100')}
        </div>
        <div className="space-y-1.5">
          <Label htmlFor="company-description">Description</Label>
          <Textarea
            id="company-description"
            rows={create ? 2 : 3}
            value={form.description ?? ''}
            onChange={text('description')}
          />
        </div>
      </EditorSection>
      <Separator />
      <EditorSection title="Associated Contact">
        <ContactPicker
          value={form.manager_contact_id ?? null}
          displayName={create ? undefined : state.managerName}
          placeholder="Select contact..."
          onChange={(id) => setForm({ manager_contact_id: id })}
        />
      </EditorSection>
    </OwnerSheetFrame>
  );
}
