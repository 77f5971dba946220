import { useEffect, useRef, useState } from 'react';
import { Building2, Check, Coins, CreditCard, Globe, Loader2, Plus, Trash2, Upload, X } from 'lucide-react';
import {
  useAddCryptoAddress, useCryptoAddresses, useDeleteCryptoAddress, useInvoiceSettings, useSaveInvoiceSettings,
} from '@/hooks/commands';
import { readDecimal } from '@/lib/numbers';
import type { InvoiceSettings } from '@/lib/types';
import {
  Button, Card, CardContent, CardHeader, CardTitle, Input, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue,
  Separator, Textarea,
} from '@/components/ui';
import { acceptedLogo } from './printInvoice';
import { logoProblem, readAsDataUrl } from './logo';

const TEXT_FIELDS = [
  'logo_data', 'company_name', 'tax_id', 'company_address', 'company_email', 'company_phone', 'company_website',
  'notes_template', 'bank_name', 'routing_number', 'swift_bic', 'bank_address', 'beneficiary_name', 'account_number',
  'account_type', 'beneficiary_address', 'payment_instructions',
] as const;
type TextField = (typeof TEXT_FIELDS)[number];

export type SettingsForm = Record<TextField, string | null> & { default_currency: string; default_tax_rate: string };

export function settingsForm(s: InvoiceSettings): SettingsForm {
  const form = { default_currency: s.default_currency || 'USD', default_tax_rate: String(s.default_tax_rate ?? 0) } as SettingsForm;
  for (const f of TEXT_FIELDS) form[f] = s[f] ?? null;
  return form;
}

/** The 19 fields as sent; null while the default tax rate does not read as a number. */
export function settingsPayload(form: SettingsForm): Record<string, string | number | null> | null {
  const rate = readDecimal(form.default_tax_rate);
  if (rate === null) return null;
  const out: Record<string, string | number | null> = { default_currency: form.default_currency, default_tax_rate: rate };
  for (const f of TEXT_FIELDS) out[f] = form[f];
  return out;
}

const CURRENCIES = [
  ['USD', 'USD - US Dollar'], ['EUR', 'EUR - Euro'], ['GBP', 'GBP - British Pound'],
  ['CAD', 'CAD - Canadian Dollar'], ['AUD', 'AUD - Australian Dollar'], ['JPY', 'JPY - Japanese Yen'],
] as const;

export const NETWORKS = [
  'Bitcoin', 'Ethereum', 'Cardano', 'Solana', 'Polygon', 'USDC (ERC-20)', 'USDT (ERC-20)', 'Litecoin', 'XRP', 'Other',
] as const;

function addressPlaceholder(network: string): string {
  if (network === 'Cardano') return 'addr1...';
  if (network === 'Ethereum') return '0x...';
  return 'Wallet address';
}

export function InvoicingSettingsPage() {
  const settings = useInvoiceSettings();
  const addresses = useCryptoAddresses();
  const save = useSaveInvoiceSettings();
  const add = useAddCryptoAddress();
  const remove = useDeleteCryptoAddress();
  const [form, setForm] = useState<SettingsForm | null>(null);
  const [saved, setSaved] = useState(false);
  const [logoError, setLogoError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [network, setNetwork] = useState('');
  const [address, setAddress] = useState('');
  const last = useRef('');
  const fileInput = useRef<HTMLInputElement>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    if (!settings.data) return;
    const text = JSON.stringify(settings.data);
    if (text === last.current) return;
    last.current = text;
    setForm(settingsForm(settings.data));
  }, [settings.data]);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  if (!form) {
    return (
      <div className="flex justify-center py-20" data-slot="spinner">
        <Loader2 className="size-6 animate-spin text-muted-foreground" />
      </div>
    );
  }

  const payload = settingsPayload(form);
  const text = (f: TextField) => form[f] ?? '';
  const setText = (f: TextField) => (e: { target: { value: string } }) =>
    setForm({ ...form, [f]: e.target.value === '' ? null : e.target.value });

  async function submit() {
    if (!payload) return;
    try {
      await save.mutateAsync(payload);
      setSaved(true);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), 2000);
    } catch {
      // The form stays as typed; the error shows under the header.
    }
  }

  async function pickLogo(file: File | undefined) {
    if (!file) return;
    const problem = logoProblem(file);
    setLogoError(problem);
    if (problem) return;
    try {
      const url = await readAsDataUrl(file);
      if (!acceptedLogo(url)) setLogoError('The logo must be a PNG, JPG or SVG image.');
      else setForm((f) => (f ? { ...f, logo_data: url } : f));
    } catch (e) {
      setLogoError(String(e));
    }
  }

  async function addAddress() {
    const trimmed = address.trim();
    if (!network || !trimmed) return;
    try {
      await add.mutateAsync({ network, address: trimmed });
      setNetwork('');
      setAddress('');
      setAdding(false);
    } catch {
      // The form stays shown with what was typed.
    }
  }

  const saveLabel = saved ? <><Check /> Saved</> : 'Save Changes';
  const logo = acceptedLogo(form.logo_data);
  const field = (f: TextField, label: string, placeholder: string) => (
    <div className="grid gap-2">
      <Label htmlFor={'inv-' + f}>{label}</Label>
      <Input id={'inv-' + f} placeholder={placeholder} value={text(f)} onChange={setText(f)} />
    </div>
  );

  return (
    <div className="space-y-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">Invoicing</h1>
          <p className="text-sm text-muted-foreground">Configure your business info and payment details for invoices.</p>
        </div>
        <Button disabled={save.isPending || !payload} onClick={submit}>
          {save.isPending ? <><Loader2 className="animate-spin" /> Saving...</> : saveLabel}
        </Button>
      </div>
      {save.error && <p role="alert" className="text-sm text-destructive">{String(save.error)}</p>}

      <Card>
        <CardHeader><CardTitle className="flex items-center gap-2"><Building2 className="size-4" /> Business Information</CardTitle></CardHeader>
        <CardContent className="space-y-4">
          <div className="grid gap-2">
            <Label>Company Logo</Label>
            <div className="flex items-center gap-4">
              {logo ? (
                <div className="relative size-16">
                  <img src={logo} alt="Company logo" className="size-16 rounded border object-contain" />
                  <button type="button" aria-label="Remove logo" onClick={() => setForm({ ...form, logo_data: null })}
                    className="absolute -top-2 -right-2 flex size-5 cursor-pointer items-center justify-center rounded-full bg-destructive text-white">
                    <X className="size-3" />
                  </button>
                </div>
              ) : (
                <div className="flex size-16 items-center justify-center rounded border-2 border-dashed text-muted-foreground">
                  <Upload className="size-5" />
                </div>
              )}
              <div className="space-y-1">
                <Button variant="outline" size="sm" onClick={() => fileInput.current?.click()}>
                  <Upload /> Upload Logo
                </Button>
                <input ref={fileInput} type="file" accept="image/png,image/jpeg,image/svg+xml" className="hidden" data-slot="logo-file"
                  onChange={(e) => { void pickLogo(e.target.files?.[0]); e.target.value = ''; }} />
                <p className="text-xs text-muted-foreground">PNG, JPG, or SVG. Max 500KB.</p>
                {logoError && <p role="alert" className="text-xs text-destructive">{logoError}</p>}
              </div>
            </div>
          </div>
          <div className="grid grid-cols-2 gap-4">
            {field('company_name', 'Company Name', 'Acme Inc.')}
            {field('tax_id', 'Tax ID / EIN', 'XX-XXXXXXX')}
          </div>
          <div className="grid gap-2">
            <Label htmlFor="inv-company_address">Company Address</Label>
            <Textarea id="inv-company_address" rows={2} placeholder={'123 Main Street\nSpringfield, IL 62701'}
              value={text('company_address')} onChange={setText('company_address')} />
          </div>
          <div className="grid grid-cols-3 gap-4">
            {field('company_email', 'Email', 'billing@acme.com')}
            {field('company_phone', 'Phone', '+1 (555) 000-0000')}
            {field('company_website', 'Website', 'www.acme.com')}
          </div>
        </CardContent>
      </Card>

      <Card>
        <CardHeader><CardTitle className="flex items-center gap-2"><Globe className="size-4" /> Invoice Defaults</CardTitle></CardHeader>
        <CardContent className="space-y-4">
          <div className="grid grid-cols-2 gap-4">
            <div className="grid gap-2">
              <Label>Default Currency</Label>
              <Select value={form.default_currency || 'USD'} onValueChange={(v) => setForm({ ...form, default_currency: v })}>
                <SelectTrigger className="w-full" aria-label="Default Currency"><SelectValue /></SelectTrigger>
                <SelectContent>
                  {CURRENCIES.map(([v, l]) => <SelectItem key={v} value={v}>{l}</SelectItem>)}
                </SelectContent>
              </Select>
            </div>
            <div className="grid gap-2">
              <Label htmlFor="inv-default_tax_rate">Default Tax Rate (%)</Label>
              <Input id="inv-default_tax_rate" inputMode="decimal" value={form.default_tax_rate}
                aria-invalid={readDecimal(form.default_tax_rate) === null}
                onChange={(e) => setForm({ ...form, default_tax_rate: e.target.value })} />
              {readDecimal(form.default_tax_rate) === null && <p className="text-xs text-destructive">Enter a number</p>}
            </div>
          </div>
          <div className="grid gap-2">
            <Label htmlFor="inv-notes_template">Default Invoice Notes</Label>
            <Textarea id="inv-notes_template" rows={2} placeholder="Payment is due within 30 days. Thank you for your business."
              value={text('notes_template')} onChange={setText('notes_template')} />
          </div>
        </CardContent>
      </Card>

      <Card>
        <CardHeader><CardTitle className="flex items-center gap-2"><CreditCard className="size-4" /> Payment & Wire Details</CardTitle></CardHeader>
        <CardContent className="space-y-4">
          <p className="text-sm text-muted-foreground">These details will appear on your invoices so clients know where to send payment.</p>
          <Separator />
          <h3 className="font-medium">Receiving Bank</h3>
          <div className="grid grid-cols-2 gap-4">
            {field('bank_name', 'Bank Name', 'First National Bank')}
            {field('routing_number', 'ABA Routing Number', '021000021')}
            {field('swift_bic', 'SWIFT / BIC Code', 'FNBAUS33')}
            {field('bank_address', 'Bank Address', '1 Bank Plaza, New York, NY')}
          </div>
          <Separator />
          <h3 className="font-medium">Beneficiary</h3>
          <div className="grid grid-cols-2 gap-4">
            {field('beneficiary_name', 'Beneficiary Name', 'Acme Inc.')}
            {field('account_number', 'Account Number', '000123456789')}
            <div className="grid gap-2">
              <Label>Account Type</Label>
              <Select value={form.account_type || 'Checking'} onValueChange={(v) => setForm({ ...form, account_type: v })}>
                <SelectTrigger className="w-full" aria-label="Account Type"><SelectValue /></SelectTrigger>
                <SelectContent>
                  <SelectItem value="Checking">Checking</SelectItem>
                  <SelectItem value="Savings">Savings</SelectItem>
                </SelectContent>
              </Select>
            </div>
            {field('beneficiary_address', 'Beneficiary Address', '123 Main Street, Springfield')}
          </div>
          <Separator />
          <div className="grid gap-2">
            <Label htmlFor="inv-payment_instructions">Additional Payment Instructions</Label>
            <Textarea id="inv-payment_instructions" rows={3} placeholder="Include the invoice number as the wire reference."
              value={text('payment_instructions')} onChange={setText('payment_instructions')} />
          </div>
        </CardContent>
      </Card>

      <Card>
        <CardHeader><CardTitle className="flex items-center gap-2"><Coins className="size-4" /> Crypto Payment Addresses</CardTitle></CardHeader>
        <CardContent className="space-y-4">
          <p className="text-sm text-muted-foreground">Accept cryptocurrency payments. These addresses will appear on your invoices.</p>
          {(addresses.data ?? []).length > 0 && (
            <ul className="space-y-2" data-slot="crypto-addresses">
              {(addresses.data ?? []).map((a) => (
                <li key={a.id} className="flex items-center gap-3 rounded-md border p-3">
                  <div className="min-w-0 flex-1">
                    <div className="text-sm">
                      <span className="font-semibold">{a.network}</span>
                      {a.label && <span className="text-muted-foreground"> ({a.label})</span>}
                    </div>
                    <div className="truncate font-mono text-xs text-muted-foreground" title={a.address}>{a.address}</div>
                  </div>
                  <Button variant="ghost" size="icon-sm" aria-label="Delete address" onClick={() => remove.mutate(a.id)}>
                    <Trash2 />
                  </Button>
                </li>
              ))}
            </ul>
          )}
          {remove.error && <p role="alert" className="text-sm text-destructive">{String(remove.error)}</p>}
          {adding ? (
            <div className="grid gap-3 rounded-md border p-3">
              <div className="grid gap-2">
                <Label>Network</Label>
                <Select value={network} onValueChange={setNetwork}>
                  <SelectTrigger className="w-full" aria-label="Network"><SelectValue placeholder="Select network" /></SelectTrigger>
                  <SelectContent>
                    {NETWORKS.map((n) => <SelectItem key={n} value={n}>{n}</SelectItem>)}
                  </SelectContent>
                </Select>
              </div>
              <div className="grid gap-2">
                <Label htmlFor="crypto-address">Wallet Address</Label>
                <Input id="crypto-address" className="font-mono" placeholder={addressPlaceholder(network)} value={address}
                  onChange={(e) => setAddress(e.target.value)} />
              </div>
              {add.error && <p role="alert" className="text-sm text-destructive">{String(add.error)}</p>}
              <div className="flex gap-2">
                <Button size="sm" disabled={!network || address.trim() === '' || add.isPending} onClick={addAddress}>Add</Button>
                <Button size="sm" variant="outline" onClick={() => { setAdding(false); setNetwork(''); setAddress(''); add.reset(); }}>
                  Cancel
                </Button>
              </div>
            </div>
          ) : (
            <Button variant="outline" size="sm" onClick={() => setAdding(true)}>
              <Plus /> Add Address
            </Button>
          )}
        </CardContent>
      </Card>

      <Button className="w-full" disabled={save.isPending || !payload} onClick={submit}>{saveLabel}</Button>
    </div>
  );
}
