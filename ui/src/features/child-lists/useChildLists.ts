import {
  useCompanyAddresses,
  useCompanyEmails,
  useCompanyPhones,
  useCompanySocials,
  useContactAddresses,
  useContactEmails,
  useContactPhones,
  useContactSocials,
  useSaveCompanyAddresses,
  useSaveCompanyEmails,
  useSaveCompanyPhones,
  useSaveCompanySocials,
  useSaveContactAddresses,
  useSaveContactEmails,
  useSaveContactPhones,
  useSaveContactSocials,
} from '@/hooks/commands';
import type { Address, Email, Phone, Social } from '@/lib/types';
import { rows_for_edit, type ChildLists } from './rows';
import type { ChildSavers } from './save';

export type OwnerKind = 'contact' | 'company';

/** Where each owner's screens live. */
export const OWNER_SCREENS: Record<OwnerKind, { path: string }> = {
  contact: { path: '/contacts' },
  company: { path: '/companies' },
};

export interface LoadedChildLists {
  phones: Phone[];
  emails: Email[];
  socials: Social[];
  addresses: Address[];
  // True only once all four lists have arrived: an edit must not start
  // before, or its save would replace a missing list with none.
  allLoaded: boolean;
  error: string | null;
}

export function useChildLists(owner: OwnerKind, ownerId: string | undefined): LoadedChildLists {
  const contactId = owner === 'contact' ? ownerId : undefined;
  const companyId = owner === 'company' ? ownerId : undefined;
  const contactQueries = [
    useContactPhones(contactId),
    useContactEmails(contactId),
    useContactSocials(contactId),
    useContactAddresses(contactId),
  ] as const;
  const companyQueries = [
    useCompanyPhones(companyId),
    useCompanyEmails(companyId),
    useCompanySocials(companyId),
    useCompanyAddresses(companyId),
  ] as const;
  const [phones, emails, socials, addresses] = owner === 'contact' ? contactQueries : companyQueries;
  const all = [phones, emails, socials, addresses];
  return {
    phones: phones.data ?? [],
    emails: emails.data ?? [],
    socials: socials.data ?? [],
    addresses: addresses.data ?? [],
    allLoaded: all.every((q) => q.isSuccess && Array.isArray(q.data)),
    error: all.find((q) => q.error)?.error ?? null,
  };
}

/** Copies of the loaded lists for an edit sheet, each row keeping its id. */
export function listsForEdit(loaded: LoadedChildLists): ChildLists {
  return {
    phones: rows_for_edit(loaded.phones),
    emails: rows_for_edit(loaded.emails),
    socials: rows_for_edit(loaded.socials),
    addresses: rows_for_edit(loaded.addresses),
  };
}

export function useChildSavers(owner: OwnerKind): ChildSavers {
  const contact = [useSaveContactPhones(), useSaveContactEmails(), useSaveContactSocials(), useSaveContactAddresses()] as const;
  const company = [useSaveCompanyPhones(), useSaveCompanyEmails(), useSaveCompanySocials(), useSaveCompanyAddresses()] as const;
  const [phones, emails, socials, addresses] = owner === 'contact' ? contact : company;
  return {
    phones: (ownerId, items) => phones.mutateAsync({ ownerId, items }),
    emails: (ownerId, items) => emails.mutateAsync({ ownerId, items }),
    socials: (ownerId, items) => socials.mutateAsync({ ownerId, items }),
    addresses: (ownerId, items) => addresses.mutateAsync({ ownerId, items }),
  };
}
