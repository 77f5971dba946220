import * as React from 'react';
import type { ElementType } from 'react';
import { cn } from '@/lib/cn';

const CLAMP = ['', 'truncate', 'line-clamp-2', 'line-clamp-3', 'line-clamp-4', 'line-clamp-5', 'line-clamp-6'] as const;

/**
 * A text the native side joined from several texts with blanks (a search hit's title, an
 * activity's record name: a contact's first and last name), as its words: each is isolated for
 * direction on its own, so a direction mark in one name cannot turn round the next.
 */
export function wordsOf(text: string): string[] {
  return text.split(' ').filter((word) => word !== '');
}

/**
 * A text that may be long and unbroken (a pasted address, a huge amount): it
 * breaks anywhere rather than widen its box, stops after `lines` lines, and
 * carries its whole value as a title.
 *
 * Its direction is its own (`dir="auto"` isolates it), so a direction mark
 * inside it cannot turn round what stands beside it. A text made of several
 * texts people wrote (a first and a last name) is given as its parts, each
 * isolated on its own and shown with a blank between them.
 */
export function LongText({ text, lines = 1, className, as: Tag = 'span', ...rest }: {
  text: string | readonly string[];
  lines?: 1 | 2 | 3 | 4 | 5 | 6;
  className?: string;
  as?: ElementType;
} & Record<`data-${string}`, string>) {
  const parts = typeof text === 'string' ? null : text;
  const whole = parts === null ? (text as string) : parts.join(' ');
  return (
    <Tag dir="auto" className={cn('block min-w-0 wrap-anywhere', CLAMP[lines], className)} title={whole} {...rest}>
      {parts === null ? whole : parts.map((part, i) => (
        <React.Fragment key={i}>
          {i > 0 ? ' ' : null}
          <bdi>{part}</bdi>
        </React.Fragment>
      ))}
    </Tag>
  );
}
