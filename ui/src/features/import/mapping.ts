// Matches a file's header row to record fields by fixed synonym lists, the
// way the common address-book exports name their columns.

export type ImportEntity = 'contact' | 'company';

export interface CsvColumnMapping {
  csv_column: number;
  crm_field: string;
}

type SynonymTable = ReadonlyArray<readonly [string, readonly string[]]>;

export const CONTACT_FIELD_SYNONYMS: SynonymTable = [
  ['first_name', ['first name', 'given name', 'first', 'firstname', 'givenname']],
  ['last_name', ['last name', 'family name', 'last', 'lastname', 'familyname', 'surname']],
  ['email', ['email', 'e-mail', 'email address', 'e-mail address', 'e-mail 1 - value', 'email1']],
  ['phone', ['phone', 'phone number', 'mobile', 'telephone', 'phone1', 'phone 1 - value']],
  ['job_title', ['job title', 'title', 'jobtitle', 'position', 'organization 1 - title']],
  ['city', ['city', 'address 1 - city']],
];

export const COMPANY_FIELD_SYNONYMS: SynonymTable = [
  ['name', ['name', 'company', 'company name', 'companyname', 'organization', 'organization 1 - name', 'account']],
  ['domain', ['domain', 'website domain']],
  ['industry', ['industry', 'sector', 'type']],
  ['size', ['size', 'employees', 'company size', 'headcount']],
  ['address', ['address', 'street', 'address 1 - street']],
  ['city', ['city', 'address 1 - city']],
  ['website', ['website', 'url', 'web', 'homepage']],
];

export const REQUIRED_FIELDS: Record<ImportEntity, readonly string[]> = {
  contact: ['first_name', 'last_name'],
  company: ['name'],
};

const compact = (text: string) => text.replace(/[^a-z0-9]/g, '');

function matches(field: string, synonyms: readonly string[], plain: string, tight: string): boolean {
  if (plain === field || tight === field.replace(/_/g, '')) return true;
  return synonyms.some((synonym) => plain === synonym || tight === compact(synonym));
}

// The first header that matches a field takes it; later headers look only at
// the fields still free.
export function auto_map_columns(headers: readonly string[], entity: string): CsvColumnMapping[] {
  const table = entity === 'contact' ? CONTACT_FIELD_SYNONYMS : COMPANY_FIELD_SYNONYMS;
  const taken = new Set<string>();
  const mappings: CsvColumnMapping[] = [];
  headers.forEach((header, position) => {
    const plain = header.toLowerCase().trim();
    const tight = compact(plain);
    for (const [field, synonyms] of table) {
      if (taken.has(field)) continue;
      if (matches(field, synonyms, plain, tight)) {
        taken.add(field);
        mappings.push({ csv_column: position, crm_field: field });
        break;
      }
    }
  });
  return mappings;
}

// The text shown when a file lacks a required column, or null when none is missing.
export function missing_columns_message(
  headers: readonly string[],
  mappings: readonly CsvColumnMapping[],
  entity: ImportEntity,
): string | null {
  const mapped = new Set(mappings.map((mapping) => mapping.crm_field));
  const missing = REQUIRED_FIELDS[entity].filter((field) => !mapped.has(field));
  if (missing.length === 0) return null;
  return `Could not find required columns: ${missing.join(', ')}. Your CSV headers: ${headers.join(', ')}`;
}
