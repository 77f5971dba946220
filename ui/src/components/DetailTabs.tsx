import type { ReactNode } from 'react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui';

export interface DetailTab {
  value: string;
  label: string;
  content: ReactNode;
}

/** The tabs of a record's page, the first one shown. */
export function DetailTabs({ tabs, className, contentClassName }: {
  tabs: DetailTab[];
  className?: string;
  contentClassName?: string;
}) {
  return (
    <Tabs defaultValue={tabs[0].value} className={className}>
      <TabsList>
        {tabs.map((t) => (
          <TabsTrigger key={t.value} value={t.value}>
            {t.label}
          </TabsTrigger>
        ))}
      </TabsList>
      {tabs.map((t) => (
        <TabsContent key={t.value} value={t.value} className={contentClassName}>
          {t.content}
        </TabsContent>
      ))}
    </Tabs>
  );
}
