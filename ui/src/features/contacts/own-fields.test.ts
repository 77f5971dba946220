import { describe, expect, it } from 'vitest';
import { gmail_address, own_email, own_phone } from './own-fields';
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
