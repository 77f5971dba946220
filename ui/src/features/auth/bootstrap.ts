import { initializeDevice, syncCheckAccount, syncNow, syncRegisterDevice, syncSetCredentials } from '@/hooks/commands';
import { appConfig } from '@/lib/config';
import type { Session } from '@/lib/types';
import type { SessionUser } from '@/lib/stores';

/** Names this device from the web view's user agent. */
export function deviceNameFromUserAgent(userAgent: string = navigator.userAgent): string {
  if (userAgent.includes('Win')) return 'Windows PC';
  if (userAgent.includes('Mac')) return 'Mac';
  if (userAgent.includes('Linux')) return 'Linux PC';
  return 'Desktop';
}

function text(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

/** Whether this build or its environment names a relay; without one sync is off. */
export function relayIsSet(): boolean {
  return appConfig().relayBaseUrl !== '';
}

/**
 * Sets this device up for sync: keys, relay credentials, registration and a
 * first sync. Every step runs whatever the earlier ones did; the failures
 * come back in order. Without a relay address there is nobody to register
 * with: the credentials are kept for a relay set later, whose first run
 * registers the device.
 */
export async function bootstrapDevice(userId: string, username: string, password: string): Promise<string[]> {
  const errors: string[] = [];
  const deviceName = deviceNameFromUserAgent();
  try {
    await initializeDevice(deviceName, userId);
  } catch (e) {
    if (!text(e).includes('already initialized')) errors.push('Crypto init: ' + text(e));
  }
  try {
    await syncSetCredentials(username, password);
  } catch (e) {
    errors.push('Set credentials: ' + text(e));
  }
  if (!relayIsSet()) return errors;
  try {
    await syncRegisterDevice(username, password, deviceName);
  } catch (e) {
    errors.push('Relay register: ' + text(e));
  }
  try {
    await syncNow();
  } catch (e) {
    errors.push('Initial sync: ' + text(e));
  }
  return errors;
}

/**
 * Checks a user name and password with the relay, through the native relay client (its
 * address and CA, as the sync uses them); rejects with the relay's sentence when it refuses
 * them or cannot be asked.
 */
export async function verifyRelayCredentials(username: string, password: string): Promise<void> {
  await syncCheckAccount(username, password);
}

export function sessionUser(session: Session): SessionUser {
  return { id: session.user_id, username: session.user.username, display_name: session.user.display_name };
}

/** A failure as the page shows it: command texts unchanged, the page's own errors as "Error: ...". */
export function failureText(e: unknown): string {
  return String(e);
}
