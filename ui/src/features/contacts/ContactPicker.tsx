import * as React from 'react';
import { Check, User, X } from 'lucide-react';
import { defaultFilter } from 'cmdk';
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
import { useContacts } from '@/hooks/commands';
import { cn } from '@/lib/cn';

export interface ContactPickerProps {
  value: string | null;
  displayName?: string | null;
  onChange: (id: string | null) => void;
  placeholder?: string;
}

// Items are keyed by id (two people may share a name) but matched by name only.
const byName = (value: string, search: string, keywords?: string[]) =>
  defaultFilter(keywords && keywords.length > 0 ? keywords.join(' ') : value, search);

export function ContactPicker({ value, displayName, onChange, placeholder }: ContactPickerProps) {
  const [open, setOpen] = React.useState(false);
  const [chosenName, setChosenName] = React.useState<string | null>(displayName ?? null);
  const contacts = useContacts();

  React.useEffect(() => {
    if (displayName) setChosenName(displayName);
  }, [displayName]);

  const listed = value ? contacts.data?.find((c) => c.id === value) : undefined;
  const name = value ? (chosenName ?? (listed ? `${listed.first_name} ${listed.last_name}` : null)) : null;

  return (
    <div className="flex items-center gap-1">
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <Button type="button" variant="outline" className="flex-1 justify-start font-normal" data-picker="contact">
            <User className={cn('size-4', value ? 'text-primary' : 'text-muted-foreground')} />
            {name ? (
              <span className="truncate" title={name}>{name}</span>
            ) : (
              <span className="truncate text-muted-foreground">{placeholder ?? 'Select contact...'}</span>
            )}
          </Button>
        </PopoverTrigger>
        <PopoverContent align="start" className="w-80 p-0">
          <Command filter={byName}>
            <CommandInput placeholder="Search contacts..." />
            <CommandList>
              <CommandEmpty>No contacts found.</CommandEmpty>
              {(contacts.data ?? []).map((c) => (
                <CommandItem
                  key={c.id}
                  value={c.id}
                  keywords={[`${c.first_name} ${c.last_name}`]}
                  onSelect={() => {
                    setChosenName(`${c.first_name} ${c.last_name}`);
                    onChange(c.id);
                    setOpen(false);
                  }}
                >
                  {c.id === value ? <Check /> : <User />}
                  <span className="truncate">
                    {c.first_name} {c.last_name}
                  </span>
                  {c.job_title ? <span className="truncate text-xs text-muted-foreground">{c.job_title}</span> : null}
                </CommandItem>
              ))}
            </CommandList>
          </Command>
        </PopoverContent>
      </Popover>
      {value ? (
        <Button
          type="button"
          variant="ghost"
          size="icon-sm"
          aria-label="Clear contact"
          onClick={() => {
            setChosenName(null);
            onChange(null);
          }}
        >
          <X />
        </Button>
      ) : null}
    </div>
  );
}
