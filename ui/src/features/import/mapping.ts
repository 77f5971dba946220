// Matches a file's header row to record fields by fixed synonym lists, the
// way the common address-book exports name their columns.

export type ImportEntity = 'contact' | 'company';

export interface CsvColumnMapping {
  csv_column: number;
  crm_field: string;
}

type SynonymTable = ReadonlyArray<readonly [string, readonly string[]]>;

// Each field's synonyms from the most to the least exact: where two headers could fill one field,
// the one with the earlier synonym wins ("Job Title" over Outlook's bare "Title", which holds
// "Mr." or "Dr."). A "#" stands for the number of a numbered column ("E-mail 2 - Value").
export const CONTACT_FIELD_SYNONYMS: SynonymTable = [
  ['first_name', ['first name', 'given name', 'first', 'firstname', 'givenname']],
  ['last_name', ['last name', 'family name', 'last', 'lastname', 'familyname', 'surname']],
  ['email', ['email', 'e-mail', 'email address', 'e-mail address', 'e-mail 1 - value', 'email1',
    'e-mail # address', 'e-mail # - value', 'email#']],
  ['phone', ['phone', 'phone number', 'mobile', 'telephone', 'phone1', 'phone 1 - value', 'mobile phone',
    'primary phone', 'business phone', 'home phone', 'other phone', 'business phone #', 'home phone #',
    'phone # - value', 'phone#']],
  ['job_title', ['job title', 'title', 'jobtitle', 'position', 'organization 1 - title', 'organization title']],
  ['city', ['city', 'address 1 - city', 'business city', 'home city', 'other city', 'address # - city']],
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

// The fields a contact may take from several columns: the native import keeps every e-mail
// address and phone number (the first as the contact's own, all of them as its lists when there
// are more) and the first city that is filled in.
const REPEATABLE_FIELDS: Record<ImportEntity, ReadonlySet<string>> = {
  contact: new Set(['email', 'phone', 'city']),
  company: new Set(),
};

export const REQUIRED_FIELDS: Record<ImportEntity, readonly string[]> = {
  contact: ['first_name', 'last_name'],
  company: ['name'],
};

const compact = (text: string) => text.replace(/[^a-z0-9#]/g, '');

function synonymMatches(synonym: string, plain: string, tight: string): boolean {
  if (!synonym.includes('#')) return plain === synonym || tight === compact(synonym);
  // Synonyms hold only letters, digits, blanks and hyphens, none of them special in a pattern.
  const pattern = (text: string) => new RegExp(`^${text.replace('#', '[0-9]+')}$`);
  return pattern(synonym).test(plain) || pattern(compact(synonym)).test(tight);
}

// How well a header names a field: 0 for the field's own name, 1 + the index of its first
// matching synonym, or null when it does not name the field.
function rank(field: string, synonyms: readonly string[], plain: string, tight: string): number | null {
  if (plain === field || tight === field.replace(/_/g, '')) return 0;
  const index = synonyms.findIndex((synonym) => synonymMatches(synonym, plain, tight));
  return index < 0 ? null : index + 1;
}

// Fields in table order; each takes the free header that names it best (the first of equally good
// ones), a repeatable field every such header, best first. A header fills one field at most: an
// earlier field in the table keeps it.
export function auto_map_columns(headers: readonly string[], entity: string): CsvColumnMapping[] {
  const kind: ImportEntity = entity === 'contact' ? 'contact' : 'company';
  const table = kind === 'contact' ? CONTACT_FIELD_SYNONYMS : COMPANY_FIELD_SYNONYMS;
  const forms = headers.map((header) => {
    const plain = header.toLowerCase().trim();
    return { plain, tight: plain.replace(/[^a-z0-9]/g, '') };
  });
  const taken = new Set<number>();
  const mappings: CsvColumnMapping[] = [];
  for (const [field, synonyms] of table) {
    const candidates = forms
      .map(({ plain, tight }, position) => ({ position, score: rank(field, synonyms, plain, tight) }))
      .filter((c): c is { position: number; score: number } => c.score !== null && !taken.has(c.position))
      .sort((a, b) => a.score - b.score || a.position - b.position);
    const chosen = REPEATABLE_FIELDS[kind].has(field) ? candidates : candidates.slice(0, 1);
    for (const { position } of chosen) {
      taken.add(position);
      mappings.push({ csv_column: position, crm_field: field });
    }
  }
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
