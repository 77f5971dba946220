import { callCommand } from './bridge';

// Every outside link leaves the page through the shell's opener, and only in
// one of three safe shapes: a web address that parses as http(s), a mailto:
// whose address cannot smuggle in headers or fragments, or a tel: made of
// "+", digits and "-" only. Anything else is refused here, before the shell.

export type LinkKind = 'web' | 'mailto' | 'tel';

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** An http(s) address, or null. A value without a scheme is read as https. */
export function webHref(value: string | null | undefined): string | null {
  const text = (value ?? '').trim();
  if (!text || /[\s\u0000-\u001f\u007f]/.test(text)) return null;
  let url = parse(text);
  if (!url && !HAS_SCHEME.test(text)) url = parse(`https://${text}`);
  if (!url) return null;
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (!url.hostname) return null;
  return url.href;
}

/** A mailto: address with "?", "&", "#" and "%" encoded, or null. */
export function mailtoHref(value: string | null | undefined): string | null {
  let address = (value ?? '').trim();
  if (/^mailto:/i.test(address)) address = address.slice(7);
  if (!address || /[\s\u0000-\u001f\u007f]/.test(address)) return null;
  const encoded = address.replace(/[?&#%]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
  return `mailto:${encoded}`;
}

/** A tel: address built from "+", digits and "-" only, or null. */
export function telHref(value: string | null | undefined): string | null {
  let number = (value ?? '').trim();
  if (/^tel:/i.test(number)) number = number.slice(4);
  const kept = number.replace(/[^+0-9-]/g, '');
  return /[0-9]/.test(kept) ? `tel:${kept}` : null;
}

export function safeHref(kind: LinkKind, value: string | null | undefined): string | null {
  if (kind === 'mailto') return mailtoHref(value);
  if (kind === 'tel') return telHref(value);
  return webHref(value);
}

/**
 * Opens an outside link with the desktop's default handler. Resolves false
 * (and opens nothing) when the value is not a safe link of that kind; rejects
 * with the shell's error text when the opener refuses it.
 */
export async function openOutsideLink(kind: LinkKind, value: string | null | undefined): Promise<boolean> {
  const url = safeHref(kind, value);
  if (!url) return false;
  await callCommand('plugin:opener|open_url', { url });
  return true;
}

/** The native file-open dialog; resolves with the chosen path or null. */
export function openFileDialog(options: Record<string, unknown> = {}): Promise<string | null> {
  return callCommand<string | null>('plugin:dialog|open', { options });
}
