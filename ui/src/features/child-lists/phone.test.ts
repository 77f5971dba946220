import { describe, expect, it } from 'vitest';
import { COUNTRIES, country_for_dial, flag_emoji } from './countries';
import { DEFAULT_PHONE_MASK, PHONE_MASKS, format_phone, phone_display } from './phone';

describe('format_phone', () => {
  it.each([
    ['no digits', 'abc', '+1', ''],
    ['two digits', '55', '+1', '(55'],
    ['four digits', '5551', '+1', '(555) 1'],
    ['ten digits fill the mask', '5551234567', '+1', '(555) 123-4567'],
    ['twelve digits run on', '555123456789', '+1', '(555) 123-456789'],
    ['masked input equals its digits', '(555) 123-4567', '+1', '(555) 123-4567'],
    ['shared-plan code takes the default', '6841234567', '+1-684', '684 123 4567'],
    ['unknown code takes the default', '1234567890', '+999', '123 456 7890'],
    ['+7', '9161234567', '+7', '(916) 123-45-67'],
    ['+55', '11987654321', '+55', '(11) 98765-4321'],
    ['+688 keeps the digits', '12345', '+688', '12345'],
    ['+44 London', '2071234567', '+44', '20 7123 4567'],
    ['+44 Cardiff', '2920018000', '+44', '29 2001 8000'],
    ['+44 Birmingham', '1214960123', '+44', '121 496 0123'],
    ['+44 Leeds', '1134960000', '+44', '113 496 0000'],
    ['+44 an area of four digits', '1632960123', '+44', '1632 960123'],
    ['+44 mobile', '7700900123', '+44', '7700 900123'],
    ['+44 freephone', '8001234567', '+44', '800 123 4567'],
    ['+44 partly typed London', '207', '+44', '20 7'],
    ['+44 a first digit no rule knows', '5551234567', '+44', '5551 234 567'],
  ])('%s', (_name, text, dial, expected) => {
    expect(format_phone(text, dial)).toBe(expected);
  });

  it.each([
    ['2125550199', '+1', '+1 (212) 555-0199'],
    ['2071234567', '+44', '+44 20 7123 4567'],
    ['612345678', '+33', '+33 6 12 34 56 78'],
    ['', '+49', '+49'],
  ])('%s under %s reads %s on the list and the detail page alike', (digits, dial, shown) => {
    expect(phone_display(digits, dial)).toBe(shown);
  });
});

describe('dial-code tables', () => {
  it('holds every country once, sorted by name, with 232 dial codes', () => {
    expect(COUNTRIES).toHaveLength(246);
    expect(new Set(COUNTRIES.map((c) => c.dial)).size).toBe(232);
    const names = COUNTRIES.map((c) => c.name);
    expect([...names].sort((a, b) => a.localeCompare(b))).toEqual(names);
    expect(PHONE_MASKS.size).toBe(182);
    const masked = new Set(COUNTRIES.map((c) => c.dial).filter((d) => PHONE_MASKS.has(d)));
    expect(masked.size).toBe(182);
    expect(DEFAULT_PHONE_MASK).toBe('XXX XXX XXXX XX');
  });

  it.each([
    ['+1', null, 'US'],
    ['+1', 'CA', 'CA'],
    ['+1', 'ca', 'CA'],
    ['+1', 'FR', 'US'], // a stored country of another dial code says nothing about this one
    ['+7', null, 'RU'],
    ['+7', 'KZ', 'KZ'],
    ['+358', null, 'FI'],
    ['+1-684', null, 'AS'],
    ['+61', null, 'AU'],
    ['+44', null, 'GB'],
  ])('%s with stored country %s belongs to %s', (dial, stored, code) => {
    expect(country_for_dial(dial, stored)?.code).toBe(code);
    expect(country_for_dial(dial, stored)?.flag).toBe(flag_emoji(code));
  });

  it('has no country for an unknown code', () => {
    expect(country_for_dial('+999')).toBeUndefined();
  });

  it('builds flags from regional indicators', () => {
    expect(flag_emoji('us')).toBe('\u{1F1FA}\u{1F1F8}');
  });
});
