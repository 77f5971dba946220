// The eleven named permissions a role carries. They are stored and shown;
// nothing in the application checks them yet.

import type { PermissionUpdate, Role } from '@/lib/types';

export type PermissionGroup = 'Objects' | 'Settings' | 'Actions';

export interface PermissionRow {
  group: PermissionGroup;
  label: string;
  permission: string;
}

export const PERMISSION_ROWS: readonly PermissionRow[] = [
  { group: 'Objects', label: 'See Records on All Objects', permission: 'objects.see' },
  { group: 'Objects', label: 'Edit Records on All Objects', permission: 'objects.edit' },
  { group: 'Objects', label: 'Delete Records on All Objects', permission: 'objects.delete' },
  { group: 'Objects', label: 'Destroy Records on All Objects', permission: 'objects.destroy' },
  { group: 'Settings', label: 'Settings All Access', permission: 'settings.all' },
  { group: 'Settings', label: 'Add or remove users', permission: 'settings.users' },
  { group: 'Settings', label: 'Define user roles', permission: 'settings.roles' },
  { group: 'Settings', label: 'Edit data structure', permission: 'settings.data_model' },
  { group: 'Settings', label: 'Manage billing', permission: 'settings.billing' },
  { group: 'Settings', label: 'Manage integrations', permission: 'settings.integrations' },
  { group: 'Actions', label: 'All Actions Access', permission: 'actions.all' },
];

export const PERMISSION_GROUPS: readonly PermissionGroup[] = ['Objects', 'Settings', 'Actions'];

export const ALL_PERMISSIONS: readonly string[] = PERMISSION_ROWS.map((row) => row.permission);

// The first entry of a name decides; a name with no entry is not granted.
export function role_grants(role: Pick<Role, 'permissions'>, permission: string): boolean {
  return role.permissions.find((entry) => entry.permission === permission)?.granted === true;
}

export function granted_count(role: Pick<Role, 'permissions'>): number {
  return ALL_PERMISSIONS.filter((permission) => role_grants(role, permission)).length;
}

// The native side replaces all of a role's entries with what is sent, so every
// switch sends the full eleven, the others as the role grants them now.
export function build_permission_update(
  role: Pick<Role, 'permissions'>,
  permission: string,
  granted: boolean,
): PermissionUpdate[] {
  return ALL_PERMISSIONS.map((name) => ({
    permission: name,
    granted: name === permission ? granted : role_grants(role, name),
  }));
}
