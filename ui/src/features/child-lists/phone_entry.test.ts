import { describe, expect, it } from 'vitest';
import { parse_phone_entry, phone_entry_hint } from './phone_entry';

describe('parse_phone_entry', () => {
  // [case, text, the row's dial code, dial taken, digits kept, extension, state]
  it.each([
    ['dial code and extension apart', '+1 (555) 000-0000 ext 12', '+1', '+1', '5550000000', '12', 'complete'],
    ['the dial code picks the country', '+1 (555) 000-0000 ext 12', '+44', '+1', '5550000000', '12', 'complete'],
    ['another country', '+44 20 7946 0958', '+1', '+44', '2079460958', null, 'complete'],
    ['three-digit code', '+358 40 123 4567', '+1', '+358', '401234567', null, 'complete'],
    ['no "+": the row keeps its code', '(555) 000-0000', '+44', '+44', '5550000000', null, 'complete'],
    ['x extension', '555-0000 x7', '+1', '+1', '5550000', '7', 'complete'],
    ['# extension', '555 000 0000 #12', '+1', '+1', '5550000000', '12', 'complete'],
    ['extension word still being typed', '(555) 000-0000 e', '+1', '+1', '5550000000', '', 'complete'],
    ['words before the number', 'Tel: +49 30 123456', '+1', '+49', '30123456', null, 'complete'],
    ['a shared-plan code is kept when the text starts with it', '+1 684 555 1234', '+1-684', '+1-684', '5551234', null, 'complete'],
    ['otherwise the plain code', '+1 684 555 1234', '+1', '+1', '6845551234', null, 'complete'],
    ['"+" alone', '+', '+1', '+1', '', null, 'dialing'],
    ['code not finished', '+35', '+1', '+1', '', null, 'dialing'],
    ['no such code', '+999 123', '+1', '+1', '', null, 'unknown-dial'],
  ])('%s', (_name, text, dial, takenDial, digits, extension, state) => {
    expect(parse_phone_entry(text, dial)).toEqual({ dial: takenDial, digits, extension, state });
  });

  it('types a number digit by digit and pastes it whole alike', () => {
    const pasted = parse_phone_entry('+7 701 234 5678', '+1');
    let dial = '+1';
    let digits = '';
    let shown = '';
    for (const ch of '+77012345678') {
      shown += ch;
      const entry = parse_phone_entry(shown, dial);
      if (entry.state === 'complete') {
        dial = entry.dial;
        digits = entry.digits;
        // The field then shows the formatted number only, the code sits in the picker.
        shown = digits;
      }
    }
    expect({ dial, digits }).toEqual({ dial: pasted.dial, digits: pasted.digits });
  });
});

describe('phone_entry_hint', () => {
  it.each([
    ['+1 555 000 0000', null],
    ['555 000 0000 ext 9', 'Extensions are not stored with a phone number: only the number before it is kept.'],
    ['+999', 'No country has this dial code: choose the country from the list.'],
    ['+3', null],
  ])('%s', (text, hint) => {
    expect(phone_entry_hint(parse_phone_entry(text, '+1'))).toBe(hint);
  });
});
