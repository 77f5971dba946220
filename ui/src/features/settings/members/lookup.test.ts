import { describe, expect, it } from 'vitest';
import { lookup_account, lookup_name, role_for_value } from './lookup';

const answering = (account: unknown) => async () => account as { user_id: string; username: string } | null;

describe('relay look-up', () => {
  it('asks for the trimmed, lower-cased name', async () => {
    const asked: string[] = [];
    const found = await lookup_account(lookup_name('  Ann/Lee?x '), async (name) => {
      asked.push(name);
      return { user_id: 'u1', username: 'ann/lee?x' };
    });
    expect(asked).toEqual(['ann/lee?x']);
    expect(found).toEqual({ state: 'found', account: { user_id: 'u1', username: 'ann/lee?x' } });
  });

  it.each([
    ['no account', null],
    ['an account with an empty id', { user_id: '', username: 'ann' }],
    ['an account with an empty name', { user_id: 'u1', username: '' }],
  ])('%s counts as not found', async (_name, account) => {
    expect(await lookup_account('ann', answering(account))).toEqual({ state: 'not_found' });
  });

  it('a relay that cannot be asked is a failure with its sentence, never "not found"', async () => {
    const sentence = 'The relay could not be reached, so the account could not be looked up. Detail: Network: x';
    expect(await lookup_account('ann', () => Promise.reject(sentence))).toEqual({ state: 'failed', error: sentence });
    expect(await lookup_account('ann', () => Promise.reject(new Error('bridge down')))).toEqual({
      state: 'failed',
      error: 'bridge down',
    });
  });
});

describe('role_for_value', () => {
  const roles = [{ id: 'a', name: 'Admin' }, { id: 'm', name: 'Member' }, { id: 'm2', name: 'member' }];
  it.each([
    ['admin', 'a'],
    ['member', 'm'],
    ['manager', undefined],
  ])('%s', (value, id) => {
    expect(role_for_value(roles, value)?.id).toBe(id);
  });
});
