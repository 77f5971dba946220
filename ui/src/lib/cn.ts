import { twMerge } from 'tailwind-merge';

/**
 * Joins class names, skipping empty ones; where two Tailwind classes set the
 * same thing (two max widths, two paddings) the later one wins, so a screen's
 * class overrides the kit part's own.
 */
export function cn(...parts: Array<string | false | null | undefined>): string {
  return twMerge(...parts);
}
