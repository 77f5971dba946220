// One account on two machines: the first makes a device code on its Sync screen right after its
// first records, the second signs in with it on the first-run screen and finds the first one's
// data, and a workspace the first makes later reaches the second at its next sync. Two browser hosts,
// each on a fresh data folder, share the suite's test relay.
import assert from 'node:assert/strict';
import { command, createAccount, heading, signedInUserId, workspaceButton } from './journeys.mjs';
import { startSession } from './harness.mjs';

const USER = 'dana';
const PASSWORD = 'two machines pass';

export const devicesJourneys = [
  ['a second machine signs in with a code made at once, holds the first one\'s data, and takes its later workspaces', async ({ page, openUrl, origin, relay }) => {
    await createAccount(page, openUrl, USER, PASSWORD, 'Dana Sales');
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    const userId = await signedInUserId(page);
    await command(page, 'create_contact', { data: { first_name: 'Hedy', last_name: 'Lamarr' }, userId, workspaceId });
    await command(page, 'create_deal', { data: { name: 'Frequency Pilot', stage: 'lead', amount: 1200 }, userId, workspaceId });
    await command(page, 'create_task', { data: { title: 'Call Hedy' }, userId, workspaceId });

    // No Sync Now first: the code waits for what this machine has not sent yet.
    await page.goto(origin + '/settings/sync');
    const devices = page.locator('[data-card="Devices"]');
    await devices.getByRole('button', { name: 'Add a Device' }).click();
    await devices.getByText('Enter this code on your other device when you sign in. It works once, within 10 minutes.').waitFor({ timeout: 30_000 });
    const code = (await devices.locator('[data-device-code]').textContent()).trim();
    assert.match(code, /^[A-Z2-9]+-[A-Z2-7]+$/);

    const second = await startSession({ relay });
    try {
      const p = second.page;
      await p.goto(second.openUrl);
      await p.waitForURL((u) => u.pathname === '/setup');
      await p.getByRole('button', { name: /I Already Have an Account/ }).click();
      await p.getByText('Get it on your other device: Sync → Add a Device.').waitFor();
      await p.getByLabel('Username').fill(USER);
      await p.getByLabel('Password').fill(PASSWORD);
      // Typed as read out, in groups of four.
      await p.getByLabel(/Device Code/).fill(code.match(/.{1,4}/g).join(' '));
      await p.getByRole('button', { name: 'Sign In' }).click();
      await heading(p, 'Dashboard').waitFor({ timeout: 60_000 });
      await workspaceButton(p).getByText('Dana Sales').waitFor();
      assert.equal(await p.getByText('Your workspaces are on your other devices.', { exact: false }).count(), 0);
      // One person: the same user on both machines.
      assert.equal(await signedInUserId(p), userId);
      for (const [path, text] of [['/contacts', 'Lamarr'], ['/deals', 'Frequency Pilot']]) {
        await p.goto(second.origin + path);
        await p.getByText(text).first().waitFor({ timeout: 30_000 });
      }
      // The task the first machine gave its user is this one's too ("my tasks").
      const mine = await command(p, 'list_tasks', { assigneeId: userId, workspaceId });
      assert.deepEqual(mine.map((t) => t.title), ['Call Hedy']);
      await p.goto(second.origin + '/settings/sync');
      await p.getByText('Connected', { exact: true }).waitFor();
      // Both machines list the person once, as the workspace's owner.
      for (const q of [page, p]) {
        const members = await command(q, 'list_team_members', { workspaceId });
        assert.deepEqual(members.map((m) => [m.user_id, m.role]), [[userId, 'owner']]);
      }
      await p.goto(second.origin + '/settings/members');
      await heading(p, 'Members').waitFor();
      await p.getByText('Dana Sales').first().waitFor();

      // A workspace made on the first machine afterwards, with a record in it.
      await page.goto(origin + '/');
      await workspaceButton(page).click();
      await page.getByRole('menuitem', { name: 'Create New Workspace' }).click();
      await page.getByLabel('Workspace Name').fill('Dana Labs');
      await page.getByRole('button', { name: 'Create', exact: true }).click();
      await workspaceButton(page).getByText('Dana Labs').waitFor();
      const labsId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
      assert.notEqual(labsId, workspaceId);
      await command(page, 'create_contact', { data: { first_name: 'Grace', last_name: 'Hopper' }, userId, workspaceId: labsId });
      for (const [q, o] of [[page, origin], [p, second.origin]]) {
        await q.goto(o + '/settings/sync');
        await q.getByRole('button', { name: /Sync Now/ }).click();
        await q.getByText('Sync successful').waitFor({ timeout: 30_000 });
      }
      await workspaceButton(p).click();
      await p.getByRole('menuitem', { name: 'Dana Labs' }).click();
      await workspaceButton(p).getByText('Dana Labs').waitFor();
      await p.goto(second.origin + '/contacts');
      await p.locator('tbody tr', { hasText: 'Hopper' }).waitFor({ timeout: 30_000 });
      assert.deepEqual(second.pageErrors, []);
    } finally {
      await second.close();
    }
  }],
];
