import { useEffect, useState } from 'react';
import { Input, Textarea } from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { ChoiceSelect, Field, FormDialog, NONE } from './formParts';
import { deal_input_from, LEAD_SOURCES, LEAD_STAGES } from './stages';

export function EditLeadDialog({ lead, open, onOpenChange }: { lead: Deal; open: boolean; onOpenChange: (open: boolean) => void }) {
  const update = useUpdateDeal();
  const [name, setName] = useState('');
  const [stage, setStage] = useState('');
  const [source, setSource] = useState(NONE);
  const [description, setDescription] = useState('');

  useEffect(() => {
    // Each opening starts afresh from the lead as stored.
    if (!open) return;
    setName(lead.name);
    setStage(lead.stage);
    setSource(lead.source ?? NONE);
    setDescription(lead.description ?? '');
    update.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const save = () => {
    const data = deal_input_from(lead, {
      name,
      stage,
      source: source === NONE ? null : source,
      description: description === '' ? null : description,
    });
    update.mutate({ id: lead.id, data }, { onSuccess: () => onOpenChange(false) });
  };

  return (
    <FormDialog
      title="Edit Lead"
      open={open}
      onOpenChange={onOpenChange}
      onSubmit={save}
      error={update.error}
      submitLabel="Save Changes"
      disabled={update.isPending}
    >
      <Field id="edit-lead-name" label="Name">
        <Input id="edit-lead-name" value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field id="edit-lead-stage" label="Stage">
        <ChoiceSelect id="edit-lead-stage" choices={LEAD_STAGES} value={stage} onValueChange={setStage} />
      </Field>
      <Field id="edit-lead-source" label="Source">
        <ChoiceSelect id="edit-lead-source" choices={LEAD_SOURCES} value={source} onValueChange={setSource} withNone />
      </Field>
      <Field id="edit-lead-description" label="Description">
        <Textarea id="edit-lead-description" rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
      </Field>
    </FormDialog>
  );
}
