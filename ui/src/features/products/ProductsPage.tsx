import { useState } from 'react';
import { Package, Pencil, Plus, Trash2, Wrench } from 'lucide-react';
import { useCreateProduct, useDeleteProduct, useProducts, useUpdateProduct } from '@/hooks/commands';
import { formatAmount } from '@/lib/format';
import { numberText, readDecimal } from '@/lib/numbers';
import type { Product, ProductInput } from '@/lib/types';
import {
  Badge,
  Button,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { RowMenu } from '@/components/RowMenu';
import { Field, FormDialog, useOpenedWith } from '@/components/form';

/** What the dialog edits: the product's five fields, the price as typed. */
export interface ProductForm {
  name: string;
  description: string | null;
  price: string;
  currency: string;
  product_type: string;
}

export const NEW_PRODUCT: ProductForm = { name: '', description: null, price: '0', currency: 'USD', product_type: 'service' };

export function productForm(p: Product): ProductForm {
  return { name: p.name, description: p.description, price: numberText(p.price), currency: p.currency, product_type: p.product_type };
}

/** The input sent for a form, or null while the name is blank or the price does not read as a number. */
export function productInput(form: ProductForm): ProductInput | null {
  const price = readDecimal(form.price);
  if (form.name.trim() === '' || price === null) return null;
  return { name: form.name, description: form.description, price, currency: form.currency, product_type: form.product_type };
}

function TypeBadge({ type }: { type: string }) {
  return type === 'product' ? (
    <Badge variant="secondary"><Package /> Product</Badge>
  ) : (
    <Badge variant="secondary"><Wrench /> Service</Badge>
  );
}

function productColumns(act: { edit: (p: Product) => void; remove: (p: Product) => void }): ColumnDef<Product>[] {
  return [
    { key: 'name', label: 'Name', width: 220, render: (p) => <LongText text={p.name} lines={2} className="font-medium" /> },
    { key: 'product_type', label: 'Type', width: 120, render: (p) => <TypeBadge type={p.product_type} /> },
    { key: 'price', label: 'Price', width: 130, render: (p) => <LongText text={formatAmount(p.price)} /> },
    {
      key: 'description',
      label: 'Description',
      width: 260,
      render: (p) => <LongText text={p.description || '-'} className="text-muted-foreground" />,
    },
    {
      key: '_actions',
      label: '',
      width: 50,
      render: (p) => (
        <RowMenu
          label="Product actions"
          items={[
            { label: 'Edit', icon: Pencil, onSelect: () => act.edit(p) },
            { label: 'Delete', icon: Trash2, onSelect: () => act.remove(p), destructive: true },
          ]}
        />
      ),
    },
  ];
}

export function ProductsPage() {
  const products = useProducts();
  const create = useCreateProduct();
  const update = useUpdateProduct();
  const remove = useDeleteProduct();
  const [open, setOpen] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [form, setForm] = useState<ProductForm>(NEW_PRODUCT);
  const [error, setError] = useState<string | null>(null);
  // Each opening fills the form afresh, so a discarded close puts nothing back.
  const { unsaved } = useOpenedWith(open, form);

  const input = productInput(form);
  const priceInvalid = readDecimal(form.price) === null;
  const saving = create.isPending || update.isPending;

  function show(id: string | null, next: ProductForm) {
    setEditingId(id);
    setForm(next);
    setError(null);
    setOpen(true);
  }

  // The dialog stays open until the write has succeeded, so a failure keeps what was typed.
  async function save() {
    if (!input || saving) return;
    setError(null);
    try {
      if (editingId) await update.mutateAsync({ id: editingId, data: input });
      else await create.mutateAsync(input);
      setOpen(false);
    } catch (e) {
      setError(String(e));
    }
  }

  const rows = products.data ?? [];
  return (
    <div className="space-y-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">Products & Services</h1>
          <p className="text-sm text-muted-foreground">Manage items that can be added to invoices.</p>
        </div>
        <Button onClick={() => show(null, NEW_PRODUCT)}>
          <Plus /> Add Product
        </Button>
      </div>
      {remove.error && <p role="alert" className="text-sm text-destructive">{String(remove.error)}</p>}
      {products.isLoading ? (
        <p className="text-sm text-muted-foreground">Loading...</p>
      ) : (
        <DataTable
          data={rows}
          columns={productColumns({ edit: (p) => show(p.id, productForm(p)), remove: (p) => remove.mutate(p.id) })}
          getRowKey={(p) => p.id}
          rowAttributes={(p) => ({ 'data-product': p.id })}
          empty={
            <div className="py-6">
              <Package className="mx-auto mb-2 size-8 text-muted-foreground" />
              <div className="text-foreground">No products or services yet</div>
              <div className="text-xs">Add products to use them in invoices</div>
            </div>
          }
        />
      )}

      <FormDialog
        title={editingId ? 'Edit Product' : 'Add Product'}
        open={open}
        onOpenChange={setOpen}
        unsaved={unsaved}
        onSubmit={() => void save()}
        error={error}
        submitLabel={editingId ? 'Save' : 'Add'}
        cancelLabel="Cancel"
        disabled={!input || saving}
      >
        <Field id="product-name" label="Name *">
          <Input id="product-name" placeholder="Product or service name" value={form.name}
            onChange={(e) => setForm({ ...form, name: e.target.value })} />
        </Field>
        <div className="grid grid-cols-2 gap-4">
          <div className="grid gap-2">
            <Label>Type</Label>
            <Select value={form.product_type || 'service'} onValueChange={(v) => setForm({ ...form, product_type: v })}>
              <SelectTrigger className="w-full" aria-label="Type"><SelectValue /></SelectTrigger>
              <SelectContent>
                <SelectItem value="service">Service</SelectItem>
                <SelectItem value="product">Product</SelectItem>
              </SelectContent>
            </Select>
          </div>
          <Field id="product-price" label="Price">
            <Input id="product-price" type="text" inputMode="decimal" value={form.price} aria-invalid={priceInvalid}
              onChange={(e) => setForm({ ...form, price: e.target.value })} />
            {priceInvalid && <p className="text-xs text-destructive">Enter a number</p>}
          </Field>
        </div>
        <Field id="product-description" label="Description">
          <Input id="product-description" placeholder="Optional description" value={form.description ?? ''}
            onChange={(e) => setForm({ ...form, description: e.target.value === '' ? null : e.target.value })} />
        </Field>
      </FormDialog>
    </div>
  );
}
