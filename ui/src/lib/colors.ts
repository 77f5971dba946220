// Colours come from stored records (labels, statuses, lists) that another
// device may have written: only a plain hex colour ever reaches a style.

export const NEUTRAL_GREY = '#6b7280';

const HEX = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

/** The stored colour when it is a "#" hex colour, else the neutral grey. */
export function safeColor(value: string | null | undefined): string {
  return typeof value === 'string' && HEX.test(value) ? value : NEUTRAL_GREY;
}

/** The colour as "#rrggbb" followed by the given alpha digits ("25" is about 15 %). */
export function withAlpha(value: string | null | undefined, alpha: string): string {
  let hex = safeColor(value).slice(1);
  if (hex.length <= 4) hex = hex.slice(0, 3).replace(/./g, (c) => c + c);
  return '#' + hex.slice(0, 6) + alpha;
}
