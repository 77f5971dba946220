import { describe, expect, it } from 'vitest';
import { ALL_PERMISSIONS, build_permission_update, granted_count, role_grants } from './permissions';

const member = {
  permissions: [
    { permission: 'objects.edit', granted: true },
    { permission: 'objects.see', granted: true },
    { permission: 'settings.billing', granted: true },
    { permission: 'settings.billing', granted: false },
    { permission: 'settings.integrations', granted: true },
  ],
};

describe('build_permission_update', () => {
  it('sends all eleven in table order, filling missing names as not granted', () => {
    const update = build_permission_update(member, 'settings.billing', false);
    expect(update.map((entry) => entry.permission)).toEqual(ALL_PERMISSIONS);
    expect(update.filter((entry) => entry.granted).map((entry) => entry.permission)).toEqual([
      'objects.see', 'objects.edit', 'settings.integrations',
    ]);
  });

  it.each([
    ['turning on', 'actions.all', true, 5],
    ['turning off', 'objects.see', false, 3],
    ['the first of repeated entries decides', 'objects.delete', false, 4],
  ])('%s', (_name, permission, granted, count) => {
    const after = { permissions: build_permission_update(member, permission, granted) };
    expect(after.permissions).toHaveLength(11);
    expect(role_grants(after, permission)).toBe(granted);
    expect(granted_count(after)).toBe(count);
  });
});
