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
import { FormError, NumberInput, numberText, parseAmount, parseProbability, type NumberText } from './fields';
import { deal_input_from, OPEN_OPPORTUNITY_STAGES } from './stages';

export function EditOpportunityDialog({
  deal,
  open,
  onOpenChange,
}: {
  deal: Deal;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const update = useUpdateDeal();
  const [name, setName] = useState('');
  const [stage, setStage] = useState('');
  const [amountText, setAmountText] = useState<NumberText>(numberText(null));
  const [closeDate, setCloseDate] = useState('');
  const [description, setDescription] = useState('');
  const [probabilityText, setProbabilityText] = useState<NumberText>(numberText(null));

  useEffect(() => {
    // Each opening starts afresh from the opportunity as stored.
    if (!open) return;
    setName(deal.name);
    setStage(deal.stage);
    setAmountText(numberText(deal.amount));
    setCloseDate(deal.close_date ?? '');
    setDescription(deal.description ?? '');
    setProbabilityText(numberText(deal.probability));
    update.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const amount = parseAmount(amountText);
  const probability = parseProbability(probabilityText);
  const valid = amount.ok && probability.ok;

  const save = () => {
    if (!amount.ok || !probability.ok) return;
    const data = deal_input_from(deal, {
      name,
      stage,
      amount: amount.value,
      close_date: closeDate || null,
      probability: probability.value,
      description: description === '' ? null : description,
    });
    update.mutate({ id: deal.id, data }, { onSuccess: () => onOpenChange(false) });
  };

  const known = OPEN_OPPORTUNITY_STAGES.some((s) => s.value === stage);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Edit Opportunity</DialogTitle>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            save();
          }}
        >
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-opp-name">Name</Label>
            <Input id="edit-opp-name" value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-opp-stage">Stage</Label>
            {/* A stored stage outside the open stages (a closed one) shows empty and is kept unless picked. */}
            <Select value={known ? stage : ''} onValueChange={setStage}>
              <SelectTrigger id="edit-opp-stage" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {OPEN_OPPORTUNITY_STAGES.map((s) => (
                  <SelectItem key={s.value} value={s.value}>
                    {s.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="grid grid-cols-2 gap-3">
            <div className="flex flex-col gap-2">
              <Label htmlFor="edit-opp-amount">Amount</Label>
              <NumberInput
                id="edit-opp-amount"
                step="any"
                value={amountText}
                onValueChange={setAmountText}
                invalid={!amount.ok}
                hint="Enter a number, or leave it empty."
              />
            </div>
            <div className="flex flex-col gap-2">
              <Label htmlFor="edit-opp-close">Close Date</Label>
              <Input id="edit-opp-close" type="date" value={closeDate} onChange={(e) => setCloseDate(e.target.value)} />
            </div>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-opp-probability">Probability (%)</Label>
            <NumberInput
              id="edit-opp-probability"
              min={0}
              max={100}
              step={1}
              value={probabilityText}
              onValueChange={setProbabilityText}
              invalid={!probability.ok}
              hint="A whole number from 0 to 100."
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-opp-description">Description</Label>
            <Textarea id="edit-opp-description" rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
          </div>
          <FormError error={update.error} />
          <Button type="submit" className="w-full" disabled={update.isPending || !valid}>
            Save Changes
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}
