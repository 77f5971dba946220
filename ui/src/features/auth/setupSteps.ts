import {
  createLocalUserFromExisting,
  createWorkspace,
  listInviteCodes,
  listUserWorkspaces,
  redeemDeviceLink,
  redeemInviteCodeFor,
  signup,
  syncNow,
  syncTestRelay,
  validateSession,
} from '@/hooks/commands';
import { useWorkspaceStore } from '@/lib/stores';
import type { Session } from '@/lib/types';
import { bootstrapDevice, verifyRelayCredentials } from './bootstrap';

// The two first-run paths, step by step, apart from the screens that show them. A step that
// fails without ending its path answers the sentence the user reads on the result view.

export interface CreateForm {
  displayName: string;
  username: string;
  password: string;
  workspaceName: string;
  inviteCode: string;
}

export interface ExistingForm {
  username: string;
  password: string;
  deviceCode: string;
}

/** How a path tells its screen what it is doing, and that the local account now exists. */
export interface SetupReport {
  progress(text: string): void;
  accountMade(): void;
}

/** A path that reached its end: the session to store and what did not work on the way. */
export interface SetupOutcome {
  session: Session;
  warnings: string[];
}

const REGISTER_STEP = 'Relay register: ';
const INITIAL_SYNC_STEP = 'Initial sync: ';

/** A device code as typed: blanks (groups, line breaks of a pasted code) are no part of it. */
export function typedDeviceCode(text: string): string {
  return text.replace(/\s+/g, '');
}

export function commandText(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

/**
 * The set-up failures the user reads. The relay's refusal of this device is a sentence of
 * its own, shown without the step's name; a first sync that did not run is the Sync
 * screen's to report; anything else is shown as it came.
 */
export function setupWarnings(errors: string[]): string[] {
  return errors
    .filter((e) => !e.startsWith(INITIAL_SYNC_STEP))
    .map((e) => (e.startsWith(REGISTER_STEP) ? e.slice(REGISTER_STEP.length) : e));
}

/**
 * A redeem that took the workspaces but whose sync failed says so: the records come at
 * the next sync. Answers nothing when the answer has no `sync_error`.
 */
export function syncNote(answer: unknown): string | null {
  const error = answer && typeof answer === 'object' ? (answer as { sync_error?: unknown }).sync_error : null;
  if (typeof error !== 'string' || error === '') return null;
  return `The workspaces are on this device, but their records could not be fetched yet: records come at the next sync. Detail: ${error}`;
}

async function isOwnInvite(code: string): Promise<boolean> {
  try {
    return (await listInviteCodes()).some((c) => c.code === code);
  } catch {
    return false;
  }
}

/**
 * Whether the relay knows this account from elsewhere: another device, or operations
 * pushed to one of its workspaces. Unknown (relay not reached) counts as no.
 */
async function accountLivesElsewhere(): Promise<boolean> {
  try {
    const probe = await syncTestRelay();
    return Number(probe.server_device_count ?? 0) > 1 || Number(probe.server_total_ops ?? 0) > 0;
  } catch {
    return false;
  }
}

function activate(ws: { id: string; name: string }) {
  useWorkspaceStore.getState().setActiveWorkspace(ws.id, ws.name);
}

/** Makes the user's own workspace and activates it; answers the warning when it fails. */
export async function createOwnWorkspace(name: string, userId: string): Promise<string[]> {
  try {
    activate(await createWorkspace(name, userId));
    return [];
  } catch (e) {
    return [`The workspace "${name}" could not be created. Detail: ${commandText(e)}`];
  }
}

/** Activates the first workspace the user holds here; answers whether there was one. */
async function activateFirstWorkspace(userId: string): Promise<boolean> {
  const list = await listUserWorkspaces(userId);
  if (list.length === 0) return false;
  activate(list[0]);
  return true;
}

/** Joins the workspace of an invite made on another device, and brings its records in. */
export async function joinInvite(userId: string, code: string): Promise<{ joined: boolean; warnings: string[] }> {
  try {
    const joined = await redeemInviteCodeFor(userId, code);
    activate({ id: joined.workspace_id, name: joined.workspace_name });
    const note = syncNote(joined);
    if (note === null) await syncNow().catch(() => undefined);
    return { joined: true, warnings: note === null ? [] : [note] };
  } catch (e) {
    return { joined: false, warnings: [commandText(e)] };
  }
}

/**
 * Takes the workspaces of a device code. The link makes this device's user the account's
 * one (its id and name as on the other devices); the answered session names it.
 */
export async function linkDevice(session: Session, code: string): Promise<SetupOutcome> {
  const warnings: string[] = [];
  try {
    const note = syncNote(await redeemDeviceLink(session.user_id, code));
    if (note !== null) warnings.push(note);
  } catch (e) {
    warnings.push(commandText(e));
  }
  try {
    const user = await validateSession(session.id);
    return { session: { ...session, user_id: user.id, user }, warnings };
  } catch (e) {
    warnings.push(commandText(e));
    return { session, warnings };
  }
}

/**
 * Activates the oldest workspace the user holds here. Only an account with no workspace
 * anywhere gets a new one; one whose workspaces are on its other devices is told how to
 * bring them in (the Sync screen's notice).
 */
export async function chooseWorkspace(userId: string, username: string, mayCreate: boolean): Promise<string[]> {
  try {
    if (await activateFirstWorkspace(userId)) return [];
    if (!mayCreate || (await accountLivesElsewhere())) return [];
    return await createOwnWorkspace(`${username}'s Workspace`, userId);
  } catch (e) {
    return [`The workspaces could not be loaded. Detail: ${commandText(e)}`];
  }
}

/**
 * "Create New Account". With an invite made on another device the invite's workspace is
 * the one: no workspace of its own is made unless the join fails. An invite made on this
 * device is taken by the sign-up itself.
 */
export async function createAccount(form: CreateForm, report: SetupReport): Promise<SetupOutcome> {
  const { displayName, username, password, workspaceName, inviteCode } = form;
  const shownName = displayName || username;
  const ownName = workspaceName.trim() || `${shownName}'s Workspace`;
  const invite = inviteCode === '' ? null : (await isOwnInvite(inviteCode)) ? 'here' : 'elsewhere';

  report.progress('Creating account...');
  const session = await signup({ username, password, displayName: shownName, inviteCode: inviteCode || null });
  report.accountMade();
  const warnings: string[] = [];

  if (invite !== 'elsewhere' && !(invite === 'here' && (await activateFirstWorkspace(session.user_id).catch(() => false)))) {
    report.progress('Creating workspace...');
    warnings.push(...(await createOwnWorkspace(ownName, session.user_id)));
  }

  report.progress('Setting up encryption & sync...');
  warnings.push(...setupWarnings(await bootstrapDevice(session.user_id, username, password)));

  // A code made on another device is the relay's to judge, now that the account is known there.
  if (invite === 'elsewhere') {
    report.progress('Joining workspace...');
    const join = await joinInvite(session.user_id, inviteCode);
    warnings.push(...join.warnings);
    if (!join.joined) {
      report.progress('Creating workspace...');
      warnings.push(...(await createOwnWorkspace(ownName, session.user_id)));
    }
  }
  return { session, warnings };
}

/** "I Already Have an Account": the relay checks the account first, then this device joins it. */
export async function signInExisting(form: ExistingForm, report: SetupReport): Promise<SetupOutcome> {
  const { username, password } = form;
  const deviceCode = typedDeviceCode(form.deviceCode);

  report.progress('Verifying credentials...');
  await verifyRelayCredentials(username, password);

  report.progress('Setting up local account...');
  let session = await createLocalUserFromExisting(username, password, username);
  report.accountMade();

  report.progress('Setting up encryption & syncing data...');
  const warnings = setupWarnings(await bootstrapDevice(session.user_id, username, password));

  if (deviceCode) {
    report.progress('Linking this device...');
    const linked = await linkDevice(session, deviceCode);
    session = linked.session;
    warnings.push(...linked.warnings);
  }

  // The first sync already ran; a second one takes what the first made known.
  await syncNow().catch(() => undefined);

  report.progress('Loading workspaces...');
  warnings.push(...(await chooseWorkspace(session.user_id, username, !deviceCode)));
  return { session, warnings };
}
