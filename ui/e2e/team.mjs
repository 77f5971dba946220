// A new team as it starts out: Mara on two machines invites Tomas, who is on a third, and adds Ines,
// who has no account yet, by name. The task sheet offers each of them once under their own name; a
// task Mara gives Tomas before he joins is his once he has joined and synced, on his machine and
// on Mara's second one. Three browser hosts, each on a fresh data folder, share the suite's relay.
import assert from 'node:assert/strict';
import { command, createAccount, heading, signedInUserId, workspaceButton, pressEscape } from './journeys.mjs';
import { startSession } from './harness.mjs';

const PASSWORD = 'a team of three pass';
const dialog = (page) => page.locator('[data-slot="dialog-content"]');

async function go(page, origin, path) {
  await page.goto(origin + path);
  await page.waitForURL((u) => u.pathname === path);
  await page.getByRole('heading').first().waitFor({ timeout: 30_000 });
}

async function syncNow(page, origin) {
  await go(page, origin, '/settings/sync');
  await page.getByRole('button', { name: /Sync Now/ }).click();
  await page.getByText('Sync successful').waitFor({ timeout: 30_000 });
}

// The titles of a user's tasks in the workspace ("my tasks") with the name each is assigned to.
async function myTasks(page, userId, workspaceId) {
  const tasks = await command(page, 'list_tasks', { assigneeId: userId, workspaceId });
  return tasks.map((t) => `${t.title} / ${t.assignee_name}`).sort();
}

export const teamJourneys = [
  ['Mara invites Tomas and adds Ines by name; a task given to Tomas before he joins is his after it, on every machine', async ({ page, openUrl, origin, relay }) => {
    await page.goto(openUrl);
    await page.waitForURL((u) => u.pathname === '/setup');
    await page.getByRole('button', { name: /Create New Account/ }).click();
    await page.getByLabel('Display Name').fill('Mara Quinn');
    await page.getByLabel('Username').fill('mara');
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByLabel('Workspace Name').fill('Quinn Studio');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await heading(page, 'Dashboard').waitFor({ timeout: 30_000 });
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    const maraId = await signedInUserId(page);

    // Mara's second machine, signed in with a device code.
    await go(page, origin, '/settings/sync');
    const devices = page.locator('[data-card="Devices"]');
    await devices.getByRole('button', { name: 'Add a Device' }).click();
    await devices.getByText('Enter this code on your other device when you sign in.', { exact: false }).waitFor({ timeout: 30_000 });
    const deviceCode = (await devices.locator('[data-device-code]').textContent()).trim();
    const second = await startSession({ relay });
    const tomas = await startSession({ relay });
    try {
      const p2 = second.page;
      await p2.goto(second.openUrl);
      await p2.waitForURL((u) => u.pathname === '/setup');
      await p2.getByRole('button', { name: /I Already Have an Account/ }).click();
      await p2.getByLabel('Username').fill('mara');
      await p2.getByLabel('Password').fill(PASSWORD);
      await p2.getByLabel(/Device Code/).fill(deviceCode);
      await p2.getByRole('button', { name: 'Sign In' }).click();
      await heading(p2, 'Dashboard').waitFor({ timeout: 60_000 });
      await workspaceButton(p2).getByText('Quinn Studio').waitFor();

      const t = tomas.page;
      await createAccount(t, tomas.openUrl, 'tomas', 'tomas pass phrase');
      const tomasId = await signedInUserId(t);

      // Mara looks Tomas up and gets a code for him; Ines has no account, so she is added by name.
      await go(page, origin, '/settings/members');
      await page.getByRole('button', { name: 'Add Member' }).click();
      const d = dialog(page);
      await d.getByLabel('Username *').fill('tomas');
      await d.getByRole('button', { name: 'Lookup' }).click();
      await d.getByText('Account found:').waitFor();
      await d.getByRole('button', { name: 'Add & Generate Invite Code' }).click();
      await d.getByText('Member Added').waitFor({ timeout: 30_000 });
      const inviteCode = (await d.locator('[data-invite-code]').textContent()).trim();
      await d.getByRole('button', { name: 'Done' }).click();
      await command(page, 'create_team_member', { data: { display_name: 'Ines' }, userId: maraId, workspaceId });
      await page.reload();
      await page.locator('[data-member="tomas"]').waitFor();
      await page.locator('[data-member="Ines"]').waitFor();

      // Mara's own task and one for Tomas, chosen on the task sheet before he has joined.
      await command(page, 'create_task', { data: { title: 'Book the studio' }, userId: maraId, workspaceId });
      await go(page, origin, '/tasks');
      await page.locator('[data-column]').filter({ hasText: 'TODO' }).getByRole('button', { name: 'Add Task' }).click();
      await page.getByPlaceholder('Task name').fill('Send the mock-ups');
      await page.keyboard.press('Enter');
      await page.locator('[data-task]').filter({ hasText: 'Send the mock-ups' }).click();
      const sheet = page.locator('[data-slot="task-sheet"]');
      await sheet.getByLabel('Assignee').click();
      const options = (await page.getByRole('option').allTextContents()).map((o) => o.trim());
      assert.deepEqual([...options].sort(), ['Ines', 'Mara Quinn', 'Unassigned', 'tomas']);
      await page.getByRole('option', { name: 'tomas', exact: true }).click();
      await page.locator('[data-task]').filter({ hasText: 'Send the mock-ups' }).getByText('tomas').waitFor();
      await pressEscape(page);
      // Mara's own task still names her.
      assert.deepEqual(await myTasks(page, maraId, workspaceId), ['Book the studio / Mara Quinn']);
      await syncNow(page, origin);

      // Tomas joins with the code and syncs: the task is his, on his machine.
      await go(t, tomas.origin, '/settings/members');
      await t.getByLabel('Invite code').fill(inviteCode);
      await t.getByRole('button', { name: 'Join' }).click();
      await t.getByText(/Joined/).waitFor({ timeout: 30_000 });
      await syncNow(t, tomas.origin);
      assert.deepEqual(await myTasks(t, tomasId, workspaceId), ['Send the mock-ups / tomas']);

      // Mara's machines hear of his join: the task is his there too, and each lists the team once.
      await syncNow(page, origin);
      await syncNow(p2, second.origin);
      for (const q of [page, p2, t]) {
        assert.deepEqual(await myTasks(q, tomasId, workspaceId), ['Send the mock-ups / tomas']);
        assert.deepEqual(await myTasks(q, maraId, workspaceId), ['Book the studio / Mara Quinn']);
        const members = await command(q, 'list_team_members', { workspaceId });
        assert.deepEqual(
          members.map((m) => [m.display_name, m.user_id, m.role]).sort(),
          [['Ines', null, 'member'], ['Mara Quinn', maraId, 'owner'], ['tomas', tomasId, 'member']],
        );
      }
      assert.deepEqual(second.pageErrors, []);
      assert.deepEqual(tomas.pageErrors, []);
    } finally {
      await tomas.close();
      await second.close();
    }
  }],
];
