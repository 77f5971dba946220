import * as React from 'react';
import { useNavigate } from 'react-router';
import { defaultFilter } from 'cmdk';
import { Users } from 'lucide-react';
import { globalSearch } from '@/hooks/commands';
import type { SearchResult } from '@/lib/types';
import { CommandDialog, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from '@/components/ui';
import { LongText, wordsOf } from '@/components/LongText';
import { SEARCH_RESULT_ICONS, searchResultPath } from './nav';

const SEARCH_DELAY_MS = 200;

// Items are identified by type and id; the list filters on title + type word.
const filterByText = (_value: string, search: string, keywords?: string[]) =>
  defaultFilter(keywords?.[0] ?? '', search);

function capitalised(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}

export function SearchPalette({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const navigate = useNavigate();
  const [query, setQuery] = React.useState('');
  const [hits, setHits] = React.useState<SearchResult[]>([]);
  const timer = React.useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = React.useRef(0);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  React.useEffect(() => cancelTimer, []);

  const changeQuery = (text: string) => {
    setQuery(text);
    cancelTimer();
    const trimmed = text.trim();
    const ticket = ++latest.current;
    if (!trimmed) {
      setHits([]);
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      globalSearch(trimmed).then(
        (found) => ticket === latest.current && setHits(Array.isArray(found) ? found : []),
        () => ticket === latest.current && setHits([]),
      );
    }, SEARCH_DELAY_MS);
  };

  const changeOpen = (next: boolean) => {
    if (!next) {
      cancelTimer();
      latest.current++;
      setQuery('');
      setHits([]);
    }
    onOpenChange(next);
  };

  const select = (hit: SearchResult) => {
    const path = searchResultPath(hit.entity_type, hit.entity_id);
    changeOpen(false);
    if (path) navigate(path);
  };

  return (
    <CommandDialog open={open} onOpenChange={changeOpen} commandProps={{ filter: filterByText }}>
      <CommandInput placeholder="Search contacts, companies, deals..." value={query} onValueChange={changeQuery} />
      <CommandList>
        <CommandEmpty>{query === '' ? 'Type to search...' : 'No results found.'}</CommandEmpty>
        {hits.length > 0 && (
          <CommandGroup heading="Results">
            {hits.map((hit) => {
              const Icon = SEARCH_RESULT_ICONS[hit.entity_type] ?? Users;
              const id = `${hit.entity_type}-${hit.entity_id}`;
              return (
                <CommandItem key={id} value={id} keywords={[hit.title + hit.entity_type]} onSelect={() => select(hit)}>
                  <Icon className="size-4" />
                  <div className="flex min-w-0 flex-col">
                    <LongText text={wordsOf(hit.title)} />
                    <span className="text-xs text-muted-foreground">{capitalised(hit.entity_type)}</span>
                  </div>
                </CommandItem>
              );
            })}
          </CommandGroup>
        )}
      </CommandList>
    </CommandDialog>
  );
}
