import type { ElementType } from 'react';
import { cn } from '@/lib/cn';

const CLAMP = ['', 'truncate', 'line-clamp-2', 'line-clamp-3', 'line-clamp-4', 'line-clamp-5', 'line-clamp-6'] as const;

/**
 * A text that may be long and unbroken (a pasted address, a huge amount): it
 * breaks anywhere rather than widen its box, stops after `lines` lines, and
 * carries its whole value as a title.
 */
export function LongText({ text, lines = 1, className, as: Tag = 'span', ...rest }: {
  text: string;
  lines?: 1 | 2 | 3 | 4 | 5 | 6;
  className?: string;
  as?: ElementType;
} & Record<`data-${string}`, string>) {
  return (
    <Tag className={cn('block min-w-0 wrap-anywhere', CLAMP[lines], className)} title={text} {...rest}>
      {text}
    </Tag>
  );
}
