import * as React from 'react';
import { Building2, FileUp, Users } from 'lucide-react';
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui';
import { ImportDialog } from './ImportDialog';
import type { ImportEntity } from './mapping';

export function ImportPage() {
  const [entityType, setEntityType] = React.useState<ImportEntity>('contact');
  const [open, setOpen] = React.useState(false);
  const start = (entity: ImportEntity) => {
    setEntityType(entity);
    setOpen(true);
  };
  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-bold">Import Data</h1>
      <Card className="max-w-xl">
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <FileUp className="size-5" />
            Import Data
          </CardTitle>
          <CardDescription>Import contacts or companies from a CSV file.</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-wrap gap-3">
          <Button variant="outline" onClick={() => start('contact')}>
            <Users />
            Import Contacts
          </Button>
          <Button variant="outline" onClick={() => start('company')}>
            <Building2 />
            Import Companies
          </Button>
        </CardContent>
      </Card>
      <ImportDialog open={open} onOpenChange={setOpen} entityType={entityType} />
    </div>
  );
}
