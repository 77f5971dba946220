// One account on two machines: the first makes a device code on its Sync screen, the second
// signs in with it on the first-run screen and finds the first one's data. Two browser hosts,
// each on a fresh data folder, share the suite's test relay.
import assert from 'node:assert/strict';
import { command, createAccount, heading, signedInUserId, workspaceButton } from './journeys.mjs';
import { startSession } from './harness.mjs';

const USER = 'dana';
const PASSWORD = 'two machines pass';

export const devicesJourneys = [
  ['a second machine signs in with a device code and holds the first one\'s data', async ({ page, openUrl, origin, relay }) => {
    await createAccount(page, openUrl, USER, PASSWORD, 'Dana Sales');
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    await command(page, 'create_contact', {
      data: { first_name: 'Hedy', last_name: 'Lamarr' }, userId: await signedInUserId(page), workspaceId,
    });

    await page.goto(origin + '/settings/sync');
    await page.getByRole('button', { name: /Sync Now/ }).click();
    await page.getByText('Sync successful').waitFor({ timeout: 30_000 });
    const devices = page.locator('[data-card="Devices"]');
    await devices.getByRole('button', { name: 'Add a Device' }).click();
    await devices.getByText('Enter this code on your other device when you sign in. It works once, within 10 minutes.').waitFor();
    const code = (await devices.locator('[data-device-code]').textContent()).trim();
    assert.match(code, /^[A-Z2-9]+-[A-Z2-7]+$/);

    const second = await startSession({ relay });
    try {
      const p = second.page;
      await p.goto(second.openUrl);
      await p.waitForURL((u) => u.pathname === '/setup');
      await p.getByRole('button', { name: /I Already Have an Account/ }).click();
      await p.getByLabel('Username').fill(USER);
      await p.getByLabel('Password').fill(PASSWORD);
      await p.getByLabel(/Device Code/).fill(code);
      await p.getByRole('button', { name: 'Sign In' }).click();
      await heading(p, 'Dashboard').waitFor({ timeout: 60_000 });
      await workspaceButton(p).getByText('Dana Sales').waitFor();
      assert.equal(await p.getByText('Your workspaces are on your other devices.', { exact: false }).count(), 0);
      await p.goto(second.origin + '/contacts');
      await p.locator('tbody tr', { hasText: 'Lamarr' }).waitFor();
      await p.goto(second.origin + '/settings/sync');
      await p.getByText('Connected', { exact: true }).waitFor();
      assert.deepEqual(second.pageErrors, []);
    } finally {
      await second.close();
    }
  }],
];
