import { useRef, useState, type ComponentType, type ReactNode } from 'react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Sheet,
  SheetContent,
  SheetDescription,
  SheetHeader,
  SheetTitle,
} from '@/components/ui';
import { cn } from '@/lib/cn';

// The forms of every screen: a labelled field, a select over a fixed list, the
// error line, and the dialog and sheet that hold them. A dialog or sheet never
// grows past the window: its header and buttons stay in view and only the
// fields between them scroll.

/** The value of the "None" choice, which stands for null. */
export const NONE = 'none';

export interface ChoiceOption {
  value: string;
  label: string;
}

export function Field({ id, label, children, className }: { id: string; label: ReactNode; children: ReactNode; className?: string }) {
  return (
    <div className={cn('flex min-w-0 flex-col gap-2', className)}>
      <Label htmlFor={id}>{label}</Label>
      {children}
    </div>
  );
}

export interface ChoiceSelectProps {
  id: string;
  choices: readonly ChoiceOption[];
  value: string;
  onValueChange: (value: string) => void;
  placeholder?: string;
  /** Offer "None" (value NONE) first. */
  withNone?: boolean;
}

/**
 * A select over a fixed list. A stored value outside the list shows an empty
 * select, and stays what it is unless the user picks another.
 */
export function ChoiceSelect({ id, choices, value, onValueChange, placeholder, withNone = false }: ChoiceSelectProps) {
  const shown = (withNone && value === NONE) || choices.some((c) => c.value === value) ? value : '';
  return (
    <Select value={shown} onValueChange={onValueChange}>
      <SelectTrigger id={id} className="w-full min-w-0">
        <SelectValue placeholder={placeholder} />
      </SelectTrigger>
      <SelectContent>
        {withNone && <SelectItem value={NONE}>None</SelectItem>}
        {choices.map((c) => (
          <SelectItem key={c.value} value={c.value}>
            {c.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

/** The error text of a failed command, shown where it happened. */
export function FormError({ error }: { error: string | null | undefined }) {
  if (!error) return null;
  return (
    <p
      role="alert"
      className="max-h-32 overflow-y-auto rounded-md border border-destructive/30 bg-destructive/10 px-3 py-2 text-sm break-words whitespace-pre-line text-destructive"
    >
      {error}
    </p>
  );
}

export interface PanelProps {
  /** Names the dialog; shown as its heading unless `titleHidden`. */
  title: string;
  /** Shown in place of the title text (an icon beside it, an editable title). */
  heading?: ReactNode;
  titleHidden?: boolean;
  /** Read by screen readers; shown under the title when `descriptionShown`. */
  description?: ReactNode;
  descriptionShown?: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Width and other overrides of the box; merged, so a screen's width wins. */
  className?: string;
  /** The scrolling middle. */
  children: ReactNode;
  /** Kept in view under the middle: errors and buttons. */
  footer?: ReactNode;
  /** When given, middle and footer are one form and a submit button in the footer sends it. */
  onSubmit?: () => void;
  /** Names the box in its data-slot in place of the kit's own name. */
  slot?: string;
  /**
   * Where focus goes once the box has closed. Opened from a control that is not its trigger,
   * the box would otherwise leave focus on the page body.
   */
  returnFocus?: () => HTMLElement | null | undefined;
  /** Something typed has not been saved: closing by Escape, the backdrop or the close button asks first. */
  unsaved?: boolean;
  /**
   * Called when the person answers "Discard", before the box closes. A box that keeps its form
   * while closed puts back the form it opened with, so what was discarded does not come back.
   */
  onDiscard?: () => void;
}

/**
 * The form as it was when the box opened, and whether it differs now: typing that a close would
 * lose. Give the result's `unsaved` to the box; a box that keeps its form while closed gives
 * `openedWith` back to its form when the person discards.
 */
export function useOpenedWith<T>(open: boolean, form: T): { unsaved: boolean; openedWith: T } {
  const [opened, setOpened] = useState<{ form: T; text: string } | null>(null);
  if (open && opened === null) setOpened({ form, text: JSON.stringify(form) });
  if (!open && opened !== null) setOpened(null);
  return {
    unsaved: open && opened !== null && JSON.stringify(form) !== opened.text,
    openedWith: opened?.form ?? form,
  };
}

/** Asked before a box with unsaved typing closes; keeping is the default answer. */
function DiscardQuestion({ open, keep, discard }: { open: boolean; keep: () => void; discard: () => void }) {
  return (
    <Dialog open={open} onOpenChange={(o) => { if (!o) keep(); }}>
      <DialogContent role="alertdialog" data-slot="discard-question" showCloseButton={false} className="sm:max-w-sm"
        onCloseAutoFocus={(e) => e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>Discard changes?</DialogTitle>
          <DialogDescription>What you typed here has not been saved.</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button type="button" variant="outline" autoFocus onClick={keep}>Keep Editing</Button>
          <Button type="button" variant="destructive" onClick={discard}>Discard</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The box's open-change with the question in between: a close while `unsaved` asks, and keeping
 * puts focus back on the field the person was in.
 */
function useCloseGuard(p: PanelProps) {
  const [asking, setAskingShown] = useState(false);
  // What the handlers read. A second Escape can reach the box before the question has taken the
  // keyboard, through a handler made before the question showed, so they cannot read the state.
  const askingNow = useRef(false);
  const setAsking = (value: boolean) => {
    askingNow.current = value;
    setAskingShown(value);
  };
  const focusedBefore = useRef<HTMLElement | null>(null);
  // Closed another way meanwhile (a save that finished): the question goes with the box.
  if (!p.open && asking) setAsking(false);
  const keep = () => {
    setAsking(false);
    const field = focusedBefore.current;
    // After the question's own focus handling, which would leave focus nowhere.
    setTimeout(() => { if (field?.isConnected) field.focus(); }, 0);
  };
  const discard = () => {
    setAsking(false);
    p.onDiscard?.();
    p.onOpenChange(false);
  };
  const onOpenChange = (open: boolean) => {
    // A close asked again while the question is up answers it as its own Escape does: keep.
    if (!open && askingNow.current) {
      keep();
      return;
    }
    if (!open && p.unsaved) {
      focusedBefore.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setAsking(true);
      return;
    }
    p.onOpenChange(open);
  };
  return { onOpenChange, question: <DiscardQuestion open={asking} keep={keep} discard={discard} /> };
}

function returnFocusHandler(p: PanelProps) {
  const target = p.returnFocus;
  if (!target) return undefined;
  return (event: Event) => {
    const element = target();
    if (!element) return;
    event.preventDefault();
    element.focus();
  };
}

type TextPart = ComponentType<{ className?: string; children?: ReactNode }>;

function PanelHeading(p: PanelProps, Title: TextPart, Description: TextPart) {
  return (
    <>
      <Title className={cn(p.titleHidden ? 'sr-only' : p.heading !== undefined && 'flex items-center gap-2')}>
        {p.titleHidden || p.heading === undefined ? p.title : p.heading}
      </Title>
      {p.titleHidden && p.heading}
      {p.description !== undefined && (
        <Description className={cn(!p.descriptionShown && 'sr-only')}>{p.description}</Description>
      )}
    </>
  );
}

/** The middle that scrolls and the footer that stays; a form when the panel submits. */
function PanelBody(p: PanelProps) {
  const inner = (
    <>
      {/* Negative margins give focus rings room to show inside the scroll box. */}
      <div data-slot="panel-body" className="-mx-6 flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 py-1">
        {p.children}
      </div>
      {p.footer !== undefined && (
        <div data-slot="panel-footer" className="flex shrink-0 flex-col gap-3">
          {p.footer}
        </div>
      )}
    </>
  );
  const cls = 'flex min-h-0 flex-1 flex-col gap-4';
  if (!p.onSubmit) return <div className={cls}>{inner}</div>;
  const submit = p.onSubmit;
  return (
    <form
      className={cls}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {inner}
    </form>
  );
}

/** A centred dialog no taller than the window. */
export function PanelDialog(p: PanelProps) {
  const guard = useCloseGuard(p);
  return (
    <Dialog open={p.open} onOpenChange={guard.onOpenChange}>
      <DialogContent
        {...(p.slot ? { 'data-slot': p.slot } : {})}
        {...(p.description === undefined ? { 'aria-describedby': undefined } : {})}
        className={cn('overflow-hidden', p.className)}
        onCloseAutoFocus={returnFocusHandler(p)}
      >
        <DialogHeader className="shrink-0 pr-6">{PanelHeading(p, DialogTitle, DialogDescription)}</DialogHeader>
        <PanelBody {...p} />
        {guard.question}
      </DialogContent>
    </Dialog>
  );
}

/** The same at the side of the window, full height. */
export function PanelSheet(p: PanelProps) {
  const guard = useCloseGuard(p);
  return (
    <Sheet open={p.open} onOpenChange={guard.onOpenChange}>
      <SheetContent
        {...(p.slot ? { 'data-slot': p.slot } : {})}
        {...(p.description === undefined ? { 'aria-describedby': undefined } : {})}
        className={cn('overflow-hidden', p.className)}
        onCloseAutoFocus={returnFocusHandler(p)}
      >
        <SheetHeader className="shrink-0 pr-6">
          {PanelHeading(p, SheetTitle, SheetDescription)}
        </SheetHeader>
        <PanelBody {...p} />
        {guard.question}
      </SheetContent>
    </Sheet>
  );
}

export interface FormDialogProps extends Omit<PanelProps, 'footer' | 'onSubmit'> {
  onSubmit: () => void;
  /** The failed command's text, shown above the button; the dialog stays open. */
  error: string | null | undefined;
  /** Shown between the error and the button. */
  note?: ReactNode;
  submitLabel: ReactNode;
  submitVariant?: 'default' | 'destructive';
  disabled: boolean;
  /** With a cancel button the two sit at the right; without, the submit button is full width. */
  cancelLabel?: string;
}

function formFooter(p: FormDialogProps) {
  const submit = (
    <Button type="submit" variant={p.submitVariant ?? 'default'} className={cn(!p.cancelLabel && 'w-full')} disabled={p.disabled}>
      {p.submitLabel}
    </Button>
  );
  return (
    <>
      <FormError error={p.error} />
      {p.note}
      {p.cancelLabel ? (
        <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
          <Button type="button" variant="outline" onClick={() => p.onOpenChange(false)}>
            {p.cancelLabel}
          </Button>
          {submit}
        </div>
      ) : (
        submit
      )}
    </>
  );
}

/** A centred dialog holding one form, its error and its submit button. */
export function FormDialog(p: FormDialogProps) {
  return <PanelDialog {...p} footer={formFooter(p)} />;
}

/** The same form in a sheet at the side. */
export function FormSheet(p: FormDialogProps) {
  return <PanelSheet {...p} footer={formFooter(p)} />;
}
