// Journeys through the screens people run their day in: tasks, notes, the
// calendar, products, invoices with printing, and the invoicing settings.
// They run in a session of their own, from a first run.
import assert from 'node:assert/strict';
import { command, createAccount, heading, pressEscape } from './journeys.mjs';

const USER = 'bea';
const PASSWORD = 'a long enough password';

const pad = (n) => String(n).padStart(2, '0');
const localDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

async function go(page, path, title) {
  await page.evaluate((p) => {
    window.history.pushState({}, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  if (title) await heading(page, title).waitFor();
}

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

/** Clicks Export and hands back the print window's document text and whether a script ran in it. */
async function exportedDocument(page, context) {
  const popupPromise = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Export' }).click();
  const popup = await popupPromise;
  await popup.waitForLoadState();
  const result = await popup.evaluate(() => ({
    html: document.documentElement.outerHTML,
    text: document.body.innerText,
    scripts: document.scripts.length,
    opener: window.opener === null,
  }));
  await popup.close();
  return result;
}

export const workJourneys = [
  ['first run for the work journeys', async ({ page, openUrl }) => {
    await createAccount(page, openUrl, USER, PASSWORD);
  }],

  ['tasks: General with five statuses, quick add, drag to Done, the sheet, subtasks, complete, delete, a second list', async ({ page }) => {
    await go(page, '/tasks', 'General');
    const columns = page.locator('[data-column]');
    await columns.nth(4).waitFor();
    assert.equal(await columns.count(), 5);
    const todo = page.locator('[data-column]').filter({ hasText: 'TODO' });
    await todo.getByRole('button', { name: 'Add Task' }).click();
    await page.getByPlaceholder('Task name').fill('  Call the printer  ');
    await page.keyboard.press('Enter');
    const card = page.locator('[data-task]').filter({ hasText: 'Call the printer' });
    await card.waitFor();
    assert.equal(await todo.locator('[data-task]').count(), 1);
    // The list's count beside its name follows its tasks.
    await page.locator('[data-list]').filter({ hasText: 'General' }).locator('span.ml-auto').getByText('1', { exact: true }).waitFor();

    const done = page.locator('[data-column]').filter({ hasText: 'DONE' });
    // The board is wider than the window: drive the drag with the events themselves rather than the mouse.
    const transfer = await page.evaluateHandle(() => new DataTransfer());
    await card.dispatchEvent('dragstart', { dataTransfer: transfer });
    await done.dispatchEvent('dragover', { dataTransfer: transfer });
    await done.dispatchEvent('drop', { dataTransfer: transfer });
    await done.locator('[data-task]').filter({ hasText: 'Call the printer' }).waitFor();
    await page.getByRole('button', { name: 'List view' }).click();
    const row = page.locator('[data-slot="task-status-list"] [data-task]').filter({ hasText: 'Call the printer' });
    await row.locator('.line-through').waitFor();

    await page.getByRole('button', { name: 'Board view' }).click();
    await page.locator('[data-task]').filter({ hasText: 'Call the printer' }).click();
    const sheet = page.locator('[data-slot="task-sheet"]');
    // A cleared title is refused, as on quick add; the new workspace has no team members, yet
    // the user's own task names them as assignee.
    await sheet.getByLabel('Title').fill('');
    await sheet.getByText('A task needs a title.').waitFor();
    const assignee = (await sheet.getByLabel('Assignee').textContent()).trim();
    assert.ok(assignee !== '' && assignee !== 'Unassigned', `assignee shown: "${assignee}"`);
    await sheet.getByLabel('Title').fill('Call the print shop');
    await sheet.getByLabel('Priority').click();
    await page.getByRole('option', { name: 'Urgent' }).click();
    await sheet.getByLabel('Due Date').fill('2027-03-05');
    await sheet.getByPlaceholder('Add subtask...').fill('Find the number');
    await sheet.getByPlaceholder('Add subtask...').press('Enter');
    const subtask = sheet.locator('[data-subtask]').filter({ hasText: 'Find the number' });
    await subtask.waitFor();
    await sheet.getByText('Subtasks (1)').waitFor();
    await subtask.getByRole('button', { name: 'Complete subtask' }).click();
    await subtask.locator('.line-through').waitFor();

    // Subtasks typed one after another, Enter between them, without waiting for the answers:
    // what is typed while a create is answered belongs to the next one, and the order holds.
    await sheet.getByPlaceholder('Add subtask...').click();
    for (const title of ['first one', 'second one', 'third one']) {
      await page.keyboard.type(title, { delay: 25 });
      await page.keyboard.press('Enter');
    }
    await sheet.getByText('Subtasks (4)').waitFor();
    assert.deepEqual(await sheet.locator('[data-subtask]').allTextContents(), ['Find the number', 'first one', 'second one', 'third one']);
    assert.equal(await sheet.getByPlaceholder('Add subtask...').inputValue(), '');

    // A subtask typed and not yet added is asked about before Escape closes the sheet.
    await page.keyboard.type('half a subtask');
    const question = page.getByRole('alertdialog', { name: 'Discard changes?' });
    await pressEscape(page);
    await question.getByRole('button', { name: 'Keep Editing' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await sheet.getByPlaceholder('Add subtask...').inputValue(), 'half a subtask');
    await sheet.getByPlaceholder('Add subtask...').fill('');

    // Closed with Escape, the sheet gives focus back to the card that opened it.
    await pressEscape(page);
    const renamed = page.locator('[data-task]').filter({ hasText: 'Call the print shop' });
    await page.waitForFunction(() => document.activeElement?.closest('[data-task]')?.textContent?.includes('Call the print shop') ?? false);
    await renamed.getByText('urgent').waitFor();
    await renamed.getByText('Mar 5').waitFor();
    assert.equal(await page.locator('[data-task]').filter({ hasText: 'Find the number' }).count(), 0, 'subtasks stay out of the views');

    // Complete from the sheet: the task leaves the open ones and shows struck through.
    await todo.getByRole('button', { name: 'Add Task' }).click();
    await page.getByPlaceholder('Task name').fill('Order paper');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.locator('[data-task]').filter({ hasText: 'Order paper' }).click();
    await sheet.getByRole('button', { name: 'Complete' }).click();
    await sheet.waitFor({ state: 'detached' });
    // Completed, the task is in another column: focus follows it there.
    await page.waitForFunction(() => {
      const card = document.activeElement?.closest('[data-task]');
      return (card?.textContent?.includes('Order paper') && card.closest('[data-column]')?.textContent?.includes('DONE')) ?? false;
    });
    await page.getByRole('button', { name: 'Table view' }).click();
    await page.locator('[data-task]').filter({ hasText: 'Order paper' }).locator('.line-through').waitFor();
    await page.getByRole('button', { name: 'Board view' }).click();

    // Delete from the sheet.
    await renamed.click();
    await sheet.getByRole('button', { name: 'Delete' }).click();
    await renamed.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Create list' }).click();
    await page.getByPlaceholder('Your list or project name').fill('Launch');
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await page.locator('[data-list]').filter({ hasText: 'Launch' }).click();
    await heading(page, 'Launch').waitFor();
    await page.locator('[data-column]').nth(4).waitFor();
  }],

  ['notes: a note with empty content, shown less than a minute ago, deleted', async ({ page }) => {
    await go(page, '/notes', 'Notes');
    await page.getByText('No notes yet').waitFor();
    await page.getByRole('button', { name: 'Add Note' }).click();
    await page.getByLabel('Title *').fill('Only a title');
    await page.getByRole('button', { name: 'Create Note' }).click();
    const note = page.locator('[data-note]').filter({ hasText: 'Only a title' });
    await note.getByText('less than a minute ago').waitFor();
    await note.hover();
    await note.getByRole('button', { name: 'Delete note' }).click();
    await page.getByText('No notes yet').waitFor();
  }],

  ['calendar: an event at 23:30 on the last day of the month, across months, deleted', async ({ page }) => {
    await go(page, '/calendar', 'Calendar');
    const now = new Date();
    const last = new Date(now.getFullYear(), now.getMonth() + 1, 0);
    const day = localDay(last);
    await page.getByRole('button', { name: 'Add Event' }).click();
    await page.getByLabel('Title *').fill('Year-end review');
    await page.getByLabel('Start').fill(`${day}T23:30`);
    await page.getByLabel('End').fill(`${day}T23:00`);
    assert.equal(await page.getByRole('button', { name: 'Create Event' }).isDisabled(), true, 'an event cannot end before it starts');
    await page.getByLabel('End').fill(`${day}T23:59`);
    await page.getByRole('button', { name: 'Create Event' }).click();
    const cell = page.locator(`[data-day="${day}"]`);
    await cell.getByText('Year-end review').waitFor();
    await page.locator('[data-slot="upcoming-events"]').getByText('Year-end review').waitFor();
    await page.getByRole('button', { name: 'Next month' }).click();
    await page.locator('[data-day]').first().waitFor();
    assert.equal(await page.locator('[data-slot="upcoming-events"]').getByText('Year-end review').count(), 0);
    await page.getByRole('button', { name: 'Previous month' }).click();
    const entry = cell.locator('[data-entry]').filter({ hasText: 'Year-end review' });
    await entry.hover();
    await entry.getByRole('button', { name: 'Delete event' }).click();
    await entry.waitFor({ state: 'detached' });
  }],

  ['invoicing settings: a small PNG logo and a crypto address, kept over a reload', async ({ page }) => {
    await go(page, '/settings/invoicing', 'Invoicing');
    await page.locator('[data-slot="logo-file"]').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
    await page.getByAltText('Company logo').waitFor();
    await page.getByLabel('Company Name').fill('Bea & Co');
    await page.getByLabel('Bank Name').fill('First Harbour Bank');
    await page.getByLabel('ABA Routing Number').fill('021000021');
    await page.getByRole('button', { name: 'Save Changes' }).first().click();
    await page.getByRole('button', { name: 'Saved' }).first().waitFor();
    await page.getByRole('button', { name: 'Add Address' }).click();
    await page.getByLabel('Network').click();
    await page.getByRole('option', { name: 'Bitcoin' }).click();
    await page.getByLabel('Wallet Address').fill('  bc1qexampleaddress  ');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.locator('[data-slot="crypto-addresses"]').getByText('bc1qexampleaddress').waitFor();
    await page.reload();
    await heading(page, 'Invoicing').waitFor();
    await page.getByAltText('Company logo').waitFor();
    assert.equal(await page.getByLabel('Company Name').inputValue(), 'Bea & Co');
    await page.locator('[data-slot="crypto-addresses"]').getByText('bc1qexampleaddress').waitFor();
  }],

  ['products and an invoice: totals, save, reload, sent, paid today, a hostile company name printed as text', async ({ page, context }) => {
    await go(page, '/settings/products', 'Products & Services');
    await page.getByRole('button', { name: 'Add Product' }).click();
    await page.getByLabel('Name *').fill('Consulting hour');
    await page.getByLabel('Price').fill('ten');
    assert.equal(await page.getByRole('button', { name: 'Add', exact: true }).isDisabled(), true, 'a price that is not a number is not saved');
    await page.getByLabel('Price').fill('10');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.locator('[data-product]').filter({ hasText: 'Consulting hour' }).getByText('$10.00').waitFor();

    // A company whose name is markup: it must print as text.
    const hostile = '<b>x</b><script>window.__ran = 1</script>';
    const userId = (await command(page, 'validate_session', { sessionId: await page.evaluate(() => localStorage.getItem('sessionId')) })).id;
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    await command(page, 'create_company', { data: { name: hostile }, userId, workspaceId });

    await go(page, '/invoices', 'Invoices');
    await page.getByRole('button', { name: 'New Invoice' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Company').click();
    await page.getByRole('option', { name: hostile }).click();
    await dialog.getByLabel('Pick product').first().click();
    await page.getByRole('option', { name: 'Consulting hour' }).click();
    await dialog.getByLabel('Quantity').first().fill('2');
    await dialog.getByRole('button', { name: 'Add Line Item' }).click();
    await dialog.getByLabel('Item description').nth(1).fill('Travel');
    await dialog.getByLabel('Unit price').nth(1).fill('5.50');
    await dialog.getByLabel('Tax rate').fill('8.5');
    const totals = dialog.locator('[data-slot="invoice-totals"]');
    assert.equal(await totals.locator('[data-total="subtotal"]').textContent(), '$25.50');
    assert.equal(await totals.locator('[data-total="tax"]').textContent(), '$2.17');
    assert.equal(await totals.locator('[data-total="total"]').textContent(), '$27.67');
    await dialog.getByRole('button', { name: 'Create Invoice' }).click();
    await dialog.waitFor({ state: 'detached' });
    const row = page.locator('[data-invoice]').first();
    await row.getByText('$27.67').waitFor();
    await row.click();

    await page.locator('[data-status="draft"]').waitFor();
    await page.getByLabel('Item description').nth(1).fill('Travel and parking');
    assert.equal(await page.getByRole('button', { name: 'Mark Sent' }).isDisabled(), true, 'no status change over unsaved edits');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByRole('button', { name: 'Save Changes' }).waitFor({ state: 'detached' });
    await page.reload();
    await page.locator('[data-status="draft"]').waitFor();
    assert.equal(await page.getByLabel('Item description').nth(1).inputValue(), 'Travel and parking');

    await page.getByRole('button', { name: 'Mark Sent' }).click();
    await page.locator('[data-status="sent"]').waitFor();
    await page.getByRole('button', { name: 'Mark Paid' }).click();
    await page.locator('[data-status="paid"]').waitFor();
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    assert.equal(await page.locator('[data-slot="paid-date"]').textContent(), today);

    const printed = await exportedDocument(page, context);
    assert.equal(printed.scripts, 0, 'the print document holds no script');
    assert.equal(printed.opener, true, 'the print window cannot reach the app');
    assert.ok(printed.text.includes(hostile), 'the company name shows as text');
    assert.ok(printed.text.includes('First Harbour Bank'), 'the payment details are printed');
    assert.ok(printed.text.includes('bc1qexampleaddress'), 'the crypto address is printed');
    assert.ok(printed.html.includes('<img class="logo"'), 'the logo is printed');
    assert.ok(printed.text.includes('$27.67'));
    assert.equal(await page.evaluate(() => window.__ran ?? null), null, 'nothing ran in the page');
  }],
];
