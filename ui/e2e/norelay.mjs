// Journeys of the default build, which names no relay: the first run says that sync is off and
// goes straight to the dashboard, whose indicator says the same, and the Sync screen says in
// plain words that sync is off and why. Nothing promises a sync or calls anything "pending".
import assert from 'node:assert/strict';
import { command, heading } from './journeys.mjs';

const USER = 'nora';
const PASSWORD = 'a password long enough';

export const noRelayJourneys = [
  ['a first run without a relay goes to the dashboard with no warning page', async ({ page, openUrl }) => {
    await page.goto(openUrl);
    await page.waitForURL((u) => u.pathname === '/setup');
    const offLine = 'Sync is off: no relay address is set, so your records stay on this device.';
    assert.equal((await page.locator('[data-sync-off]').textContent()).trim(), offLine);
    assert.equal(await page.getByText('Sign in and sync from another device').count(), 0);
    assert.equal(await page.getByRole('button', { name: /I Already Have an Account/ }).isDisabled(), true);
    await page.getByRole('button', { name: /Create New Account/ }).click();
    assert.equal((await page.locator('[data-sync-line]').textContent()).trim(), offLine);
    assert.equal(await page.getByText(/syncs across all your devices/).count(), 0);
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create Account' }).click();
    await heading(page, 'Dashboard').waitFor({ timeout: 30_000 });
    assert.equal(await page.getByText('Signed In with Warnings').count(), 0);

    // The indicator says so without a hover, and nothing reads "pending".
    const indicator = page.locator('[data-slot="sync-indicator"]');
    await indicator.waitFor();
    assert.equal(await indicator.getAttribute('data-state'), 'off');
    assert.equal((await indicator.textContent()).trim(), 'Sync off');
    assert.equal(await page.getByText('Sync pending').count(), 0);
  }],

  ['the Sync screen says that sync is off because no relay address is set', async ({ page }) => {
    await page.evaluate(() => {
      window.history.pushState({}, '', '/settings/sync');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await heading(page, 'Sync & Encryption').waitFor();
    const off = page.locator('[data-sync-off]');
    await off.waitFor();
    const text = await off.textContent();
    assert.match(text, /^Sync is off because no relay address is set\./);
    assert.match(text, /DORVANE_RELAY_BASE_URL/);
    assert.equal(await page.locator('[data-last-sync]').textContent(), 'Never');
    assert.equal(await page.getByRole('button', { name: 'Register This Device' }).count(), 0);
    assert.equal(await page.getByText('invalid relay address').count(), 0);
    assert.equal((await page.locator('[data-server-state]').textContent()).trim(), 'Sync off');
    assert.equal(await page.getByText('sync pending').count(), 0);
    assert.equal(await page.getByText('Server sequence').count(), 0);
    assert.equal(await page.locator('[data-pending-outbound]').count(), 0);

    // A sync run asked for anyway says the same, and still reaches no relay.
    const run = await command(page, 'sync_now', {});
    assert.equal(run.errors.length, 1);
    assert.match(run.errors[0], /^Sync is off: no relay address is set/);
    const status = await command(page, 'get_sync_manager_status', {});
    assert.equal(status.relay_configured, false);
    assert.equal(status.relay_reached_at, null);
    assert.equal(status.registration_error, null);
  }],
];
