import * as React from 'react';
import { CheckCircle2, FileUp, Loader2 } from 'lucide-react';
import { Button } from '@/components/ui';
import { PanelDialog } from '@/components/form';
import { csvImport, csvPreview } from '@/hooks/commands';
import { openFileDialog } from '@/lib/links';
import type { CsvImportResult } from '@/lib/types';
import { auto_map_columns, missing_columns_message, type ImportEntity } from './mapping';

export const FILE_DIALOG_OPTIONS = {
  filters: [
    { name: 'CSV / TSV', extensions: ['csv', 'tsv', 'txt'] },
    { name: 'All Files', extensions: ['*'] },
  ],
  multiple: false,
};

type Stage = 'file' | 'importing' | 'done';

export interface ImportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  entityType: ImportEntity;
}

export function ImportDialog({ open, onOpenChange, entityType }: ImportDialogProps) {
  const [stage, setStage] = React.useState<Stage>('file');
  const [result, setResult] = React.useState<CsvImportResult | null>(null);
  const [error, setError] = React.useState('');

  const close = () => {
    setStage('file');
    setResult(null);
    setError('');
    onOpenChange(false);
  };

  const selectFile = async () => {
    let path: string | null;
    try {
      path = await openFileDialog(FILE_DIALOG_OPTIONS);
    } catch (reason) {
      setError(String(reason));
      return;
    }
    // Cancelling the picker changes nothing, an earlier error stays shown.
    if (typeof path !== 'string' || path === '') return;
    setStage('importing');
    setError('');
    try {
      const preview = await csvPreview(path);
      const mappings = auto_map_columns(preview.headers, entityType);
      const missing = missing_columns_message(preview.headers, mappings, entityType);
      if (missing !== null) {
        setError(missing);
        setStage('file');
        return;
      }
      setResult(await csvImport({ filePath: path, entityType, mappings }));
      setStage('done');
    } catch (reason) {
      setError(String(reason));
      setStage('file');
    }
  };

  const noun = entityType === 'contact' ? 'Contacts' : 'Companies';
  return (
    <PanelDialog
      title={`Import ${noun}`}
      heading={
        <>
          <FileUp className="size-5" />
          Import {noun}
        </>
      }
      description={`Import ${noun.toLowerCase()} from a CSV or TSV file.`}
      open={open}
      onOpenChange={(next) => (next ? onOpenChange(true) : close())}
    >
        {stage === 'done' && result ? (
          <div className="flex flex-col items-center gap-2 py-4 text-center" data-import="done">
            <CheckCircle2 className="size-10 text-green-600" />
            <p className="text-2xl font-bold">{result.imported} imported</p>
            {result.skipped > 0 ? (
              <>
                <p className="text-sm text-muted-foreground">
                  {result.skipped} {result.skipped === 1 ? 'row' : 'rows'} skipped
                </p>
                {/* Each skipped row with its number in the file and why, as the import reported it. */}
                <ul
                  aria-label="Skipped rows"
                  className="max-h-40 w-full overflow-y-auto rounded-md bg-muted p-2 text-left text-xs break-words"
                >
                  {result.errors.map((message, index) => (
                    <li key={index}>{message}</li>
                  ))}
                </ul>
              </>
            ) : null}
            <Button className="mt-2 w-full" onClick={close}>
              Done
            </Button>
          </div>
        ) : stage === 'importing' ? (
          <div className="flex flex-col items-center gap-3 py-8" data-import="importing">
            <Loader2 className="size-10 animate-spin text-muted-foreground" />
            <p className="text-sm">Importing...</p>
          </div>
        ) : (
          <div className="space-y-3" data-import="file">
            <div className="flex flex-col items-center gap-3 rounded-lg border-2 border-dashed p-8 text-center">
              <FileUp className="size-10 text-muted-foreground" />
              <Button onClick={() => void selectFile()}>Select CSV File</Button>
              <p className="text-xs text-muted-foreground">
                Columns are auto-matched. Supports CSV, TSV, Google Contacts, Outlook exports.
              </p>
            </div>
            {error ? (
              <div role="alert" className="rounded-md bg-destructive/10 p-3 text-sm break-words text-destructive">
                {error}
              </div>
            ) : null}
          </div>
        )}
    </PanelDialog>
  );
}
