// The logo picker promises "PNG, JPG, or SVG. Max 500KB.": the file is checked
// against that before it is read, and its data address must be one the print
// document accepts.

export const LOGO_MAX_BYTES = 500 * 1024;
export const LOGO_TYPES = ['image/png', 'image/jpeg', 'image/svg+xml'] as const;

/** Why the file cannot be the logo, or null when it can. */
export function logoProblem(file: { type: string; size: number }): string | null {
  if (!(LOGO_TYPES as readonly string[]).includes(file.type)) return 'The logo must be a PNG, JPG or SVG image.';
  if (file.size > LOGO_MAX_BYTES) return 'The logo must be 500 KB or smaller.';
  return null;
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(String(reader.error ?? 'Could not read the file'));
    reader.readAsDataURL(file);
  });
}
