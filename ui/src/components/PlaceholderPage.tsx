// Stands in for a screen that is not built yet; the route already points at
// the screen's own file, which replaces this with the real page.
export function PlaceholderPage({ title }: { title: string }) {
  return (
    <div data-placeholder="true" className="space-y-2">
      <h1 className="text-2xl font-bold">{title}</h1>
      <p className="text-sm text-muted-foreground">This screen is not built yet.</p>
    </div>
  );
}
