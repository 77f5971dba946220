import { describe, expect, it } from 'vitest';
import type { ChildLists } from './rows';
import { type ChildKind, save_child_lists, settle_child_lists } from './save';

function recorder(failing: Partial<Record<ChildKind, string>> = {}) {
  const calls: Array<[ChildKind, string, unknown[]]> = [];
  const make = (kind: ChildKind) => (id: string, rows: unknown[]) => {
    calls.push([kind, id, rows]);
    const error = failing[kind];
    return error ? Promise.reject(error) : Promise.resolve(rows);
  };
  return {
    calls,
    savers: { phones: make('phones'), emails: make('emails'), socials: make('socials'), addresses: make('addresses') },
  };
}

const address = (fields: Partial<ChildLists['addresses'][0]>) => ({
  address_type: 'work', street: '', city: '', state: '', postal_code: '', country: '', is_primary: false, ...fields,
});

const lists: ChildLists = {
  phones: [
    { phone_number: '', country_code: '+1', phone_type: 'mobile', is_primary: true },
    { phone_number: '5551234567', country_code: '+1', phone_type: 'work', is_primary: false },
  ],
  emails: [{ email: '   ', email_type: 'work', is_primary: true }],
  socials: [{ platform: 'linkedin', url: '' }],
  addresses: [address({ country: 'FR', is_primary: true }), address({ city: ' Lyon ' })],
};

describe('save_child_lists', () => {
  it('create mode drops rows without content and kinds left empty', async () => {
    const { calls, savers } = recorder();
    await save_child_lists(savers, 'c1', lists, 'create');
    expect(calls).toEqual([
      ['phones', 'c1', [lists.phones[1]]],
      ['addresses', 'c1', [lists.addresses[1]]],
    ]);
  });

  it('edit mode sends all four lists as held, an empty list too', async () => {
    const { calls, savers } = recorder();
    await save_child_lists(savers, 'c1', { ...lists, phones: [] }, 'edit');
    expect(calls.map(([kind, , rows]) => [kind, rows.length])).toEqual([
      ['phones', 0], ['emails', 1], ['socials', 1], ['addresses', 2],
    ]);
  });

  it('sends nothing in create mode when every row is blank', async () => {
    const { calls, savers } = recorder();
    await save_child_lists(savers, 'c1', { phones: [lists.phones[0]], emails: lists.emails, socials: [], addresses: [] }, 'create');
    expect(calls).toEqual([]);
  });

  it('a failure rejects with its text once all saves have answered', async () => {
    const { calls, savers } = recorder({ emails: 'disk full', addresses: 'later' });
    await expect(save_child_lists(savers, 'c1', lists, 'edit')).rejects.toBe('disk full');
    expect(calls).toHaveLength(4);
  });

  it('reports which kinds failed and retries only those', async () => {
    const first = recorder({ socials: 'locked' });
    expect(await settle_child_lists(first.savers, 'c1', lists, 'edit')).toEqual({ failed: ['socials'], error: 'locked' });
    const retry = recorder();
    expect(await settle_child_lists(retry.savers, 'c1', lists, 'edit', ['socials'])).toEqual({ failed: [], error: null });
    expect(retry.calls.map(([kind]) => kind)).toEqual(['socials']);
  });
});
