import { describe, expect, it } from 'vitest';
import { gmail_address, lists_with_own_fields, own_email, own_phone, own_phone_on_save } from './own-fields';
import { decode_character_references } from './plain-text';

const phone = (phone_number: string, is_primary: boolean, country_code = '+1') => ({
  phone_number, country_code, phone_type: 'mobile', is_primary,
});
const email = (address: string, is_primary: boolean) => ({ email: address, email_type: 'work', is_primary });

describe('own phone and e-mail', () => {
  it.each([
    ['blank primary falls to the first filled', [phone('', true), phone('5551234567', false)], '+1 5551234567'],
    ['filled primary wins', [phone('111', false), phone('222', true, '+44')], '+44 222'],
    ['missing dial code reads +1', [phone('333', true, '')], '+1 333'],
    ['nothing filled', [phone(' ', true)], undefined],
  ])('phone: %s', (_name, rows, expected) => {
    expect(own_phone(rows)).toBe(expected);
  });

  it('e-mail: the primary filled row, else the first filled, as typed', () => {
    expect(own_email([email('a@x', false), email(' b@x', true)])).toBe(' b@x');
    expect(own_email([email('', true), email('c@x', false)])).toBe('c@x');
    expect(own_email([email('  ', true)])).toBeUndefined();
  });

  it("gmail address: primary row, first row, then the contact's own", () => {
    expect(gmail_address([email('a@x', false), email('b@x', true)], 'own@x')).toBe('b@x');
    expect(gmail_address([email('a@x', false)], 'own@x')).toBe('a@x');
    expect(gmail_address([], 'own@x')).toBe('own@x');
    expect(gmail_address(undefined, null)).toBe('');
  });
});

describe('stored phone and e-mail in the edit lists', () => {
  const lists = (phones: ReturnType<typeof phone>[], emails: ReturnType<typeof email>[]) => ({
    phones, emails, socials: [], addresses: [],
  });
  const own = (p: { phones: unknown[]; emails: unknown[] }) => ({ phones: p.phones, emails: p.emails });

  it.each([
    ['only in the columns: primary rows', lists([], []), { phone: '(555) 000-0000', email: 'ann@x' },
      { phones: [phone('5550000000', true)], emails: [email('ann@x', true)] }],
    ['a "+" text takes its dial code', lists([], []), { phone: '+44 20 7946 0958', email: null },
      { phones: [phone('2079460958', true, '+44')], emails: [] }],
    ['already a row: nothing added', lists([phone('5550000000', true)], [email('Ann@X', true)]),
      { phone: '+1 5550000000', email: 'ann@x' },
      { phones: [phone('5550000000', true)], emails: [email('Ann@X', true)] }],
    ['beside other rows: kept, not primary', lists([phone('111', true)], []), { phone: '222', email: '' },
      { phones: [phone('111', true), phone('222', false)], emails: [] }],
    ['nothing stored', lists([], []), { phone: null, email: '  ' }, { phones: [], emails: [] }],
  ])('%s', (_name, given, stored, expected) => {
    expect(own(lists_with_own_fields(given, stored))).toEqual(expected);
  });

  it.each([
    ['untouched stored row keeps the stored text', [phone('5550000000', true)], '(555) 000-0000 ext 12', '(555) 000-0000 ext 12'],
    ['another primary row', [phone('5550000000', false), phone('777', true)], '(555) 000-0000', '+1 777'],
    ['every row removed', [], '(555) 000-0000', null],
    ['no stored text', [phone('123', true, '+44')], null, '+44 123'],
  ])('own phone on save: %s', (_name, rows, stored, expected) => {
    expect(own_phone_on_save(rows, stored)).toBe(expected);
  });
});

describe('decode_character_references', () => {
  it.each([
    ['Tom &amp; Jerry', 'Tom & Jerry'],
    ['&lt;script&gt;alert(1)&lt;/script&gt;', '<script>alert(1)</script>'],
    ['It&#39;s &#x263A;', "It's \u263a"],
    ['&bogus; &#xD800; &#99999999;', '&bogus; &#xD800; &#99999999;'],
  ])('%s', (input, expected) => {
    expect(decode_character_references(input)).toBe(expected);
  });
});
