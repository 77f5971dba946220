import { useEffect, useState } from 'react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Textarea,
} from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { FormError } from './fields';
import { deal_input_from, LEAD_SOURCES, LEAD_STAGES } from './stages';

const NONE = 'none';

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

  const known = LEAD_STAGES.some((s) => s.value === stage);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Edit Lead</DialogTitle>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            save();
          }}
        >
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-lead-name">Name</Label>
            <Input id="edit-lead-name" value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-lead-stage">Stage</Label>
            {/* A stored stage outside the lead stages shows an empty select and is kept unless picked. */}
            <Select value={known ? stage : ''} onValueChange={setStage}>
              <SelectTrigger id="edit-lead-stage" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {LEAD_STAGES.map((s) => (
                  <SelectItem key={s.value} value={s.value}>
                    {s.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-lead-source">Source</Label>
            <Select value={source} onValueChange={setSource}>
              <SelectTrigger id="edit-lead-source" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={NONE}>None</SelectItem>
                {LEAD_SOURCES.map((s) => (
                  <SelectItem key={s.value} value={s.value}>
                    {s.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-lead-description">Description</Label>
            <Textarea
              id="edit-lead-description"
              rows={3}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </div>
          <FormError error={update.error} />
          <Button type="submit" className="w-full" disabled={update.isPending}>
            Save Changes
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}
