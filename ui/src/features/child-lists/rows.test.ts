import { describe, expect, it } from 'vitest';
import {
  location_line,
  new_phone_row,
  remove_flagged,
  set_primary,
  social_label,
  web_link,
} from './rows';

const flags = (list: { is_primary: boolean }[]) => list.map((row) => row.is_primary);
const three = [true, false, false].map((is_primary, i) => ({ n: i, is_primary }));

describe('primary rule', () => {
  it.each([
    ['removing the primary of three promotes the new first', three, 0, [true, false]],
    ['removing a non-primary changes no flag', three, 2, [true, false]],
    ['removing the only row empties the list', [{ is_primary: true }], 0, []],
    ['a list loaded without a primary gets one on removal', [false, false, false].map((p) => ({ is_primary: p })), 1, [true, false]],
  ])('%s', (_name, list, index, expected) => {
    expect(flags(remove_flagged(list, index))).toEqual(expected);
  });

  it('set as primary moves the flag and never clears the only primary', () => {
    expect(flags(set_primary(three, 2))).toEqual([false, false, true]);
    expect(flags(set_primary(three, 0))).toEqual([true, false, false]);
  });

  it('a new row is primary only in an empty list', () => {
    expect(new_phone_row([]).is_primary).toBe(true);
    expect(new_phone_row([new_phone_row([])]).is_primary).toBe(false);
  });
});

describe('chips', () => {
  it.each([
    ['handle', 'linkedin.com/in/ann', 'https://linkedin.com/in/ann'],
    ['http kept', 'http://example.com', 'http://example.com'],
    ['telephone', '+1234', 'https://+1234'],
  ])('web link of a %s', (_name, text, expected) => {
    expect(web_link(text)).toBe(expected);
  });

  it.each([
    [{ city: 'Lyon', state: 'ARA', street: '1 Rue' }, 'Lyon, ARA'],
    [{ city: '', state: null, street: '1 Rue', country: 'FR' }, '1 Rue'],
    [{ city: null, street: '', country: 'FR' }, 'FR'],
    [{}, ''],
  ])('location line %#', (address, expected) => {
    expect(location_line(address)).toBe(expected);
  });

  it('labels an unknown platform with its stored text', () => {
    expect(social_label('twitter')).toBe('X (Twitter)');
    expect(social_label('mastodon')).toBe('mastodon');
  });
});
