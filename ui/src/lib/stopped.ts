// Once the browser host is gone the page stops for good: whatever answers on its port
// now is not the program, so nothing more is sent and the page says what to do instead.

export const STOPPED_TEXT = 'Dorvane has stopped. Close this tab and open the new address the program prints.';

let stopped = false;
const listeners = new Set<() => void>();

export function hostStopped(): boolean {
  return stopped;
}

export function onHostStopped(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function markHostStopped(): void {
  if (stopped) return;
  stopped = true;
  for (const listener of [...listeners]) listener();
}
