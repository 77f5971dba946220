import * as React from 'react';
import { ChevronsUpDown } from 'lucide-react';
import {
  Button,
  Command,
  CommandEmpty,
  CommandInput,
  CommandItem,
  CommandList,
  Popover,
  PopoverContent,
  PopoverTrigger,
} from '@/components/ui';
import { COUNTRIES, country_for_dial } from './countries';

export interface DialCodePickerProps {
  value: string;
  onChange: (dial: string) => void;
}

export function DialCodePicker({ value, onChange }: DialCodePickerProps) {
  const [open, setOpen] = React.useState(false);
  // A phone keeps only its dial code; the country picked for it here wins over the code's main one.
  const [picked, setPicked] = React.useState<string | null>(null);
  const country = country_for_dial(value, picked);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button type="button" variant="outline" size="sm" className="shrink-0 gap-1 px-2 font-mono" aria-label="Dial code">
          {country ? <span aria-hidden="true">{country.flag}</span> : null}
          <span>{value}</span>
          <ChevronsUpDown className="size-3 opacity-50" />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-72 p-0">
        <Command>
          <CommandInput placeholder="Search country..." />
          <CommandList>
            <CommandEmpty>No country found.</CommandEmpty>
            {COUNTRIES.map((entry) => (
              <CommandItem
                key={entry.code}
                value={`${entry.name} ${entry.dial}`}
                onSelect={() => {
                  setPicked(entry.code);
                  onChange(entry.dial);
                  setOpen(false);
                }}
              >
                <span aria-hidden="true">{entry.flag}</span>
                <span className="flex-1 truncate">{entry.name}</span>
                <span className="font-mono text-xs text-muted-foreground">{entry.dial}</span>
              </CommandItem>
            ))}
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
