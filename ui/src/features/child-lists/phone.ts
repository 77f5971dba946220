// Display masks for phone numbers by dial code. An 'X' takes one digit, any
// other character is copied. Shared-plan codes such as '+1-684' have no entry
// and fall back to the default mask.

export const DEFAULT_PHONE_MASK = 'XXX XXX XXXX XX';

const MASK_GROUPS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['(XXX) XXX-XXXX', ['+1']],
  ['XXXX XXX XXXX', ['+44']],
  ['X XX XX XX XX', ['+33', '+31']],
  ['XXXX XXXXXXX', ['+49']],
  ['XXX XXX XXXX', ['+39', '+30', '+90', '+964', '+98', '+850', '+63', '+234', '+57', '+58']],
  ['XXX XX XX XX', ['+34', '+32', '+995', '+213', '+224']],
  ['XXX XXX XXX', ['+351', '+48', '+420', '+421', '+40', '+352', '+963', '+967', '+886', '+255', '+250', '+243', '+240', '+244', '+51', '+61']],
  ['XX XXX XX XX', ['+41', '+46', '+375', '+380', '+994', '+998', '+84', '+221']],
  ['XXXX XXXXXX', ['+43', '+880']],
  ['XX XXX XXXX', ['+353', '+358', '+36', '+359', '+385', '+381', '+355', '+992', '+971', '+966', '+972', '+970', '+66', '+95', '+855', '+94', '+93', '+212', '+218', '+249', '+211', '+233', '+231', '+251', '+242', '+27', '+263', '+258', '+264', '+593', '+64']],
  ['XX XX XX XX', ['+45', '+223', '+226', '+227', '+228', '+229', '+222', '+253', '+235', '+236']],
  ['XXX XX XXX', ['+47']],
  ['XXX XXXX', ['+354', '+673', '+960', '+220', '+245', '+592', '+597', '+501', '+599', '+297', '+679', '+676', '+678', '+677', '+691', '+692', '+680', '+674']],
  ['XX XXX XXX', ['+386', '+387', '+382', '+389', '+383', '+373', '+961', '+975', '+216', '+267', '+598']],
  ['XX XXXXXX', ['+357', '+374', '+993', '+232']],
  ['XXXX XXXX', ['+356', '+371', '+372', '+974', '+973', '+968', '+965', '+852', '+853', '+976', '+65', '+670', '+268', '+266', '+230', '+502', '+503', '+504', '+505', '+506', '+507', '+675', '+686']],
  ['XXX XXXXX', ['+370']],
  ['(XXX) XXX-XX-XX', ['+7']],
  ['XXX XXXXXX', ['+996', '+254', '+256', '+595']],
  ['X XXXX XXXX', ['+962', '+237', '+265', '+56']],
  ['XXX XXXX XXXX', ['+86', '+62']],
  ['XX XXXX XXXX', ['+81', '+82', '+60', '+20', '+52']],
  ['XX XX XXX XXX', ['+856']],
  ['XXXXX XXXXX', ['+91']],
  ['XXX XXXXXXX', ['+92', '+977']],
  ['XX XX XX XX XX', ['+225']],
  ['XXX XX XX', ['+238', '+269']],
  ['XX XX XXXX', ['+257', '+509']],
  ['XX XXXXXXX', ['+252', '+260']],
  ['X XXX XXX', ['+291']],
  ['X XX XX XX', ['+241', '+248']],
  ['XX XX XXX XX', ['+261']],
  ['(XX) XXXXX-XXXX', ['+55']],
  ['XX XXXX-XXXX', ['+54']],
  ['X XXX XXXX', ['+591', '+53']],
  ['XX XXXXX', ['+685']],
  ['XXXXX', ['+688']],
];

export const PHONE_MASKS: ReadonlyMap<string, string> = new Map(
  MASK_GROUPS.flatMap(([mask, dials]) => dials.map((dial) => [dial, mask] as const)),
);

// Where a country's numbers group by their own first digits, the mask follows the number: in the
// United Kingdom London and the other 2x areas read "20 7123 4567", the large cities of 11x and
// 1x1 "121 496 0123", other areas and mobiles "1632 960123" / "7700 900123", and the 3xx, 8xx and
// 9xx numbers "800 123 4567". The first matching row wins; a number none matches takes the
// dial code's mask.
const NUMBER_MASKS: ReadonlyMap<string, ReadonlyArray<readonly [RegExp, string]>> = new Map([
  ['+44', [
    [/^2/, 'XX XXXX XXXX'],
    [/^1(1|\d1)/, 'XXX XXX XXXX'],
    [/^[17]/, 'XXXX XXXXXX'],
    [/^[389]/, 'XXX XXX XXXX'],
  ]],
]);

/** The mask of a number under a dial code: by the number's first digits where its country groups by them. */
export function phone_mask(dial: string, digits = ''): string {
  const byNumber = NUMBER_MASKS.get(dial)?.find(([first]) => first.test(digits));
  return byNumber?.[1] ?? PHONE_MASKS.get(dial) ?? DEFAULT_PHONE_MASK;
}

export function phone_digits(text: string): string {
  return text.replace(/[^0-9]/g, '');
}

// Literal characters are written only while digits remain, so a partly typed
// number never ends in a dangling ') ' or '-'; digits beyond the mask run on.
export function format_phone(text: string, dial: string): string {
  const digits = phone_digits(text);
  if (digits === '') return '';
  const mask = phone_mask(dial, digits);
  let used = 0;
  let out = '';
  for (const ch of mask) {
    if (used >= digits.length) break;
    if (ch === 'X') {
      out += digits[used];
      used += 1;
    } else {
      out += ch;
    }
  }
  return out + digits.slice(used);
}

/** A stored number as every screen shows it: the dial code, a blank and the grouped digits. */
export function phone_display(number: string, dial: string): string {
  const grouped = format_phone(number, dial);
  return grouped === '' ? dial : `${dial} ${grouped}`;
}
