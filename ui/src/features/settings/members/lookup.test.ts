import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { lookup_account, lookup_name, role_for_value } from './lookup';

const reply = (body: unknown) => async () => ({ json: async () => body });
let asked: string[] = [];
const recording = (body: unknown) => async (url: string) => {
  asked.push(url);
  return { json: async () => body };
};

beforeEach(() => {
  asked = [];
  window.__DORVANE_CONFIG__ = { relayBaseUrl: 'http://127.0.0.1:9000', bridge: 'http' };
});
afterEach(() => {
  delete window.__DORVANE_CONFIG__;
});

describe('relay look-up', () => {
  it('asks for the trimmed, lower-cased name, encoded as one path segment', async () => {
    const found = await lookup_account(lookup_name('  Ann/Lee?x '), recording({ found: true, user_id: 'u1', username: 'ann/lee?x' }));
    expect(asked).toEqual(['http://127.0.0.1:9000/devices/lookup/ann%2Flee%3Fx']);
    expect(found).toEqual({ user_id: 'u1', username: 'ann/lee?x' });
  });

  it.each([
    ['found without a username', { found: true, user_id: 'u1' }],
    ['found with an empty id', { found: true, user_id: '', username: 'ann' }],
    ['not found', { found: false, user_id: 'u1', username: 'ann' }],
    ['a reply that is not an object', 'nope'],
    ['null', null],
  ])('%s counts as not found', async (_name, body) => {
    expect(await lookup_account('ann', reply(body))).toBeNull();
  });

  it('a network failure or a body that is not JSON counts as not found', async () => {
    expect(await lookup_account('ann', () => Promise.reject(new TypeError('Failed to fetch')))).toBeNull();
    expect(await lookup_account('ann', async () => ({ json: () => Promise.reject(new SyntaxError('bad')) }))).toBeNull();
  });

  it('refuses a relay that is neither https nor loopback', async () => {
    window.__DORVANE_CONFIG__ = { relayBaseUrl: 'http://relay.example.com', bridge: 'http' };
    expect(await lookup_account('ann', recording({ found: true, user_id: 'u1', username: 'ann' }))).toBeNull();
    expect(asked).toEqual([]);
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
