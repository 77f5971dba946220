import { COUNTRIES } from './countries';
import { phone_digits } from './phone';

// What a typed or pasted phone text means for a row that keeps a dial code and the digits of
// the number apart. A leading "+" carries the dial code, which then picks the country and is
// not kept again in the number; an extension is never run into the number's digits.

export interface PhoneEntry {
  /** The dial code the row should take (the one it had when the text names none). */
  dial: string;
  /** The digits of the number without dial code and extension. */
  digits: string;
  /** The digits of an extension written after the number, or null when there is none. */
  extension: string | null;
  /**
   * 'complete': the text can be stored as `dial` and `digits`;
   * 'dialing': a "+" whose dial code is not finished yet;
   * 'unknown-dial': a "+" followed by digits that start with no country's dial code.
   */
  state: 'complete' | 'dialing' | 'unknown-dial';
}

// The dial codes as digits. Only plain codes are matched after a "+": they never begin one
// another, so typing a number digit by digit and pasting it whole pick the same code. A row
// already on a shared-plan code ("+1-684") keeps it when the text begins with its digits.
const PLAIN_DIALS: readonly string[] = [...new Set(COUNTRIES.map((c) => c.dial).filter((d) => !d.includes('-')))];

const dial_digits = (dial: string) => phone_digits(dial);

// Where the number stops: the first letter or one of # , ; after a digit ("ext 12", "x12",
// "#12", ", 12"). Everything from there on is the extension.
const EXTENSION_START = /[A-Za-z#,;]/;

export function parse_phone_entry(text: string, currentDial: string): PhoneEntry {
  // Words before the number ("Tel: +44 ...") are not part of it.
  const start = text.search(/[+0-9]/);
  const trimmed = start < 0 ? '' : text.slice(start).trim();
  let numberPart = trimmed;
  let extension: string | null = null;
  const firstDigit = trimmed.search(/[0-9]/);
  if (firstDigit >= 0) {
    const rest = trimmed.slice(firstDigit);
    const cut = rest.search(EXTENSION_START);
    if (cut >= 0) {
      numberPart = trimmed.slice(0, firstDigit + cut);
      extension = phone_digits(rest.slice(cut));
    }
  }

  if (!numberPart.startsWith('+')) {
    return { dial: currentDial, digits: phone_digits(numberPart), extension, state: 'complete' };
  }

  const all = phone_digits(numberPart);
  const current = dial_digits(currentDial);
  if (currentDial.includes('-') && all.startsWith(current)) {
    return { dial: currentDial, digits: all.slice(current.length), extension, state: 'complete' };
  }
  const match = PLAIN_DIALS.find((dial) => all.startsWith(dial_digits(dial)));
  if (match !== undefined) {
    return { dial: match, digits: all.slice(dial_digits(match).length), extension, state: 'complete' };
  }
  const state = PLAIN_DIALS.some((dial) => dial_digits(dial).startsWith(all)) ? 'dialing' : 'unknown-dial';
  return { dial: currentDial, digits: '', extension, state };
}

/** The hint shown under a phone field for what it could not take, or null. */
export function phone_entry_hint(entry: PhoneEntry): string | null {
  if (entry.state === 'unknown-dial') return 'No country has this dial code: choose the country from the list.';
  if (entry.extension !== null)
    return 'Extensions are not stored with a phone number: only the number before it is kept.';
  return null;
}
