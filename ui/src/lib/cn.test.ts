import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
  it.each([
    // [kit classes, screen classes, result]
    ['w-full max-w-[calc(100%-2rem)] sm:max-w-lg', 'sm:max-w-3xl', 'w-full max-w-[calc(100%-2rem)] sm:max-w-3xl'],
    ['h-full w-3/4 sm:max-w-md', 'w-full sm:max-w-xl', 'h-full w-full sm:max-w-xl'],
    ['grid gap-4 p-6', 'flex p-0', 'gap-4 flex p-0'],
    ['overflow-y-auto', 'overflow-hidden', 'overflow-hidden'],
    ['text-sm text-muted-foreground', 'text-destructive', 'text-sm text-destructive'],
    ['px-3 py-1', 'p-2', 'p-2'],
    ['rounded-md bg-background', 'bg-destructive/10', 'rounded-md bg-destructive/10'],
    // An outline button in the screen's colour keeps its border width.
    ['border border-input bg-background hover:bg-accent', 'border-green-600 hover:bg-green-50', 'border bg-background border-green-600 hover:bg-green-50'],
    ['fixed flex max-h-[calc(100dvh-2rem)] overflow-y-auto', 'max-h-[90vh]', 'fixed flex overflow-y-auto max-h-[90vh]'],
  ])('%s + %s', (kit, screen, merged) => {
    expect(cn(kit, screen)).toBe(merged);
  });

  it('keeps classes that do not conflict, including other breakpoints', () => {
    expect(cn('max-w-lg', 'sm:max-w-3xl', 'md:max-w-4xl')).toBe('max-w-lg sm:max-w-3xl md:max-w-4xl');
  });

  it('skips empty parts', () => {
    expect(cn('a', false, null, undefined, '', 'b')).toBe('a b');
  });
});
