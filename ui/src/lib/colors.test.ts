// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { NEUTRAL_GREY, safeColor, withAlpha } from './colors';
import { readDecimal } from './numbers';

describe('stored colours', () => {
  it.each([
    ['#3b82f6', '#3b82f6'],
    ['#abc', '#abc'],
    ['#3b82f6cc', '#3b82f6cc'],
    ['red', NEUTRAL_GREY],
    ['#12345', NEUTRAL_GREY],
    ['#fff;background:url(x)', NEUTRAL_GREY],
    ['url(javascript:1)', NEUTRAL_GREY],
    [null, NEUTRAL_GREY],
  ])('%s is used as %s', (value, used) => {
    expect(safeColor(value)).toBe(used);
  });

  it('appends alpha to the six-digit form', () => {
    expect(withAlpha('#abc', '25')).toBe('#aabbcc25');
    expect(withAlpha('#3b82f6cc', '40')).toBe('#3b82f640');
    expect(withAlpha('bogus', '25')).toBe(NEUTRAL_GREY + '25');
  });
});

describe('typed numbers', () => {
  it.each([
    ['', 0], ['  ', 0], ['12', 12], ['12.50', 12.5], ['.5', 0.5], ['-3', -3], ['1e3', 1000],
    ['abc', null], ['12abc', null], ['1,5', null], ['Infinity', null], ['0x10', null],
  ])('%j reads as %s', (text, value) => {
    expect(readDecimal(text)).toBe(value);
  });
});
