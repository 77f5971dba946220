// Journeys that hold the screens to the window at 1280×800: every dialog and
// sheet with a long text keeps its main button in view and working, and a long
// unbroken text never widens the box it is shown in, the printed invoice
// included. They run in a session of their own, from a first run.
import assert from 'node:assert/strict';
import { command, createAccount, heading, signedInUserId, pressEscape } from './journeys.mjs';

const USER = 'cy';
const PASSWORD = 'a password long enough';
const WINDOW = { width: 1280, height: 800 };

const panel = (page, name) => page.getByRole('dialog', { name, exact: true });
const button = (scope, name) => scope.getByRole('button', { name, exact: true });

async function go(page, path, title) {
  await page.evaluate((p) => {
    window.history.pushState({}, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  if (title) await heading(page, title).waitFor();
}

const LINES = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of a text that goes on`).join('\n');
// 250 characters without a place to break, as a pasted address would be.
const LONG = 'https://example.com/' + 'a'.repeat(230);
// A member's name of 300 characters, with blanks, as a careless import would leave it.
const MEMBER = Array.from({ length: 30 }, (_, i) => `Member${String(i).padStart(3, '0')}`).join(' ').padEnd(300, 'x');
// A first name that asks for right-to-left from its middle on: "Evil " then "gnp.exe" reversed.
const RLO_FIRST = 'Evil \u202Egnp.exe';
const RTL_LAST = 'مريم الحسيني';

function inWindow(box) {
  return box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= WINDOW.width && box.y + box.height <= WINDOW.height;
}

/** The dialog fits the window, its text areas stopped growing, and its main button is in view, uncovered, and clicked. */
async function pressMainButton(page, dialog, name) {
  const box = await dialog.boundingBox();
  assert.ok(inWindow(box), `the dialog fits the window: ${JSON.stringify(box)}`);
  for (const area of await dialog.locator('textarea').all()) {
    const sizes = await area.evaluate((el) => ({ height: el.clientHeight, content: el.scrollHeight }));
    if (sizes.content > WINDOW.height) assert.ok(sizes.height < WINDOW.height / 2, `a long text scrolls in its text area: ${JSON.stringify(sizes)}`);
  }
  const main = button(dialog, name);
  await main.waitFor();
  const at = await main.boundingBox();
  assert.ok(inWindow(at), `"${name}" is inside the window: ${JSON.stringify(at)}`);
  const reached = await main.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return hit !== null && (hit === el || el.contains(hit));
  });
  assert.ok(reached, `nothing covers "${name}"`);
  await main.click({ noWaitAfter: true });
}

async function openCard(page, text) {
  await page.locator('[data-slot="stage-card"]').filter({ hasText: text }).first().click();
}

// [dialog, opens it and fills it (the text areas with 80 lines), its main button, shows that it worked]
const DIALOGS = [
  ['New Note', async (page) => {
    await go(page, '/notes', 'Notes');
    await button(page, 'Add Note').click();
    const d = panel(page, 'New Note');
    await d.getByLabel('Title *').fill('Long note');
    await d.getByLabel('Content').fill(LINES);
    return d;
  }, 'Create Note', (page) => page.locator('[data-note]').filter({ hasText: 'Long note' }).waitFor()],

  ['New Event', async (page) => {
    await go(page, '/calendar', 'Calendar');
    await button(page, 'Add Event').click();
    const d = panel(page, 'New Event');
    await d.getByLabel('Title *').fill('Long event');
    await d.getByLabel('Description').fill(LINES);
    return d;
  }, 'Create Event', (page) => page.getByText('Long event').first().waitFor()],

  ['New Lead', async (page) => {
    await go(page, '/leads', 'Leads');
    await button(page, 'Add Lead').click();
    const d = panel(page, 'New Lead');
    await d.getByLabel('Lead Name *').fill('Long lead');
    await d.getByLabel('Description').fill(LINES);
    return d;
  }, 'Create Lead', (page) => page.locator('[data-slot="stage-card"]').filter({ hasText: 'Long lead' }).waitFor()],

  ['Edit Lead', async (page) => {
    await openCard(page, 'Long lead');
    await heading(page, 'Long lead').waitFor();
    await button(page, 'Edit').click();
    const d = panel(page, 'Edit Lead');
    await d.getByLabel('Description').fill(LINES + '\nedited');
    return d;
  }, 'Save Changes', (page) => page.getByText('Line 80 of a text that goes on').first().waitFor()],

  ['New Opportunity', async (page) => {
    await go(page, '/opportunities', 'Opportunities');
    await button(page, 'Add Opportunity').click();
    const d = panel(page, 'New Opportunity');
    await d.getByLabel('Name *').fill('Long opportunity');
    return d;
  }, 'Create Opportunity', (page) => page.locator('[data-slot="stage-card"]').filter({ hasText: 'Long opportunity' }).waitFor()],

  ['Edit Opportunity', async (page) => {
    await openCard(page, 'Long opportunity');
    await heading(page, 'Long opportunity').waitFor();
    await button(page, 'Edit').click();
    const d = panel(page, 'Edit Opportunity');
    await d.getByLabel('Description').fill(LINES);
    return d;
  }, 'Save Changes', (page) => page.getByText('Line 80 of a text that goes on').first().waitFor()],

  ['Close as Lost', async (page) => {
    await button(page, 'Close Lost').click();
    return panel(page, 'Close as Lost');
  }, 'Confirm Lost', (page) => button(page, 'Close Lost').waitFor({ state: 'detached' })],

  ['New Deal', async (page) => {
    await go(page, '/deals', 'Deals');
    await button(page, 'Add Deal').click();
    const d = panel(page, 'New Deal');
    await d.getByLabel('Name *').fill('Long deal');
    return d;
  }, 'Create Deal', (page) => page.locator('[data-slot="stage-card"]').filter({ hasText: 'Long deal' }).waitFor()],

  ['Edit Deal', async (page) => {
    await openCard(page, 'Long deal');
    await heading(page, 'Long deal').waitFor();
    await button(page, 'Edit').click();
    const d = panel(page, 'Edit Deal');
    await d.getByLabel('Name').fill('Long deal renamed');
    return d;
  }, 'Save Changes', (page) => heading(page, 'Long deal renamed').waitFor()],

  ['New Contact', async (page) => {
    await go(page, '/contacts', 'Contacts');
    await button(page, 'Add Contact').click();
    const d = panel(page, 'New Contact');
    await d.getByLabel('First Name *').fill('Lona');
    await d.getByLabel('Last Name *').fill('Longfield');
    return d;
  }, 'Create Contact', (page) => page.getByText('Longfield').first().waitFor()],

  ['New Company', async (page) => {
    await go(page, '/companies', 'Companies');
    await button(page, 'Add Company').click();
    const d = panel(page, 'New Company');
    await d.getByLabel('Company Name *').fill('Longworth Ltd');
    await d.getByLabel('Description').fill(LINES);
    return d;
  }, 'Create Company', (page) => page.getByText('Longworth Ltd').first().waitFor()],

  ['Create List', async (page) => {
    await go(page, '/tasks');
    await button(page, 'Create list').click();
    const d = panel(page, 'Create List');
    await d.getByLabel('Name *').fill('Errands');
    return d;
  }, 'Create', async (page) => {
    await page.locator('[data-list]').filter({ hasText: 'Errands' }).click();
    await heading(page, 'Errands').waitFor();
  }],

  ['Task', async (page) => {
    const column = page.locator('[data-slot="task-board"] [data-column]').first();
    await button(column, 'Add Task').click();
    await column.getByPlaceholder('Task name').fill('Long task');
    await column.getByPlaceholder('Task name').press('Enter');
    await page.locator('[data-task]').filter({ hasText: 'Long task' }).click();
    const d = panel(page, 'Task');
    await d.getByLabel('Description').fill(LINES);
    return d;
  }, 'Complete', (page) => panel(page, 'Task').waitFor({ state: 'detached' })],

  ['Add Product', async (page) => {
    await go(page, '/settings/products', 'Products & Services');
    await button(page, 'Add Product').click();
    const d = panel(page, 'Add Product');
    await d.getByLabel('Name *').fill('Long product');
    await d.getByLabel('Price').fill('4');
    return d;
  }, 'Add', (page) => page.locator('[data-product]').filter({ hasText: 'Long product' }).waitFor()],

  ['New Invoice', async (page) => {
    await go(page, '/invoices', 'Invoices');
    await button(page, 'New Invoice').click();
    const d = panel(page, 'New Invoice');
    await d.getByLabel('Item description').fill('Long work');
    await d.getByLabel('Unit price').fill('10');
    await d.getByLabel('Notes').fill(LINES);
    return d;
  }, 'Create Invoice', (page) => page.locator('[data-invoice]').first().waitFor()],
];

/** How far a box reaches past its container, and how far anything reaches past the container's own width, in pixels. */
async function spill(box, container) {
  const [b, c] = await Promise.all([box.boundingBox(), container.boundingBox()]);
  const inner = await container.evaluate((el) => {
    const table = el.querySelector(':scope > table');
    // A record table is as wide as its columns (scrolling sideways when they do not fit), never wider.
    if (table) {
      const columns = [...table.querySelectorAll('col')].reduce((sum, c) => sum + parseFloat(c.style.width), 0);
      return table.offsetWidth - Math.max(columns, el.clientWidth);
    }
    return el.scrollWidth - el.clientWidth;
  });
  const right = inner <= 1 && (await container.evaluate((el) => el.querySelector(':scope > table') !== null)) ? 0 : b.x + b.width - (c.x + c.width);
  return { right: Math.round(right), inner, height: Math.round(b.height), width: Math.round(b.width) };
}

export const layoutJourneys = [
  ['first run for the layout journeys', async ({ page, openUrl }) => {
    await createAccount(page, openUrl, USER, PASSWORD);
  }],

  ['every dialog and sheet with 80 lines keeps its main button in the window, and it works', async ({ page }) => {
    for (const [name, open, main, worked] of DIALOGS) {
      try {
        const dialog = await open(page);
        await pressMainButton(page, dialog, main);
        await worked(page);
        await dialog.waitFor({ state: 'detached' });
      } catch (e) {
        throw new Error(`${name}: ${e.message}`);
      }
    }
  }],

  ['New Invoice is wide enough for its items, totals and button', async ({ page }) => {
    await go(page, '/invoices', 'Invoices');
    await button(page, 'New Invoice').click();
    const d = panel(page, 'New Invoice');
    const box = await d.boundingBox();
    assert.ok(box.width > 600, `wider than a plain dialog: ${box.width}`);
    const description = await d.getByLabel('Item description').boundingBox();
    assert.ok(description.width >= 200, `the description box is usable: ${description.width}`);
    for (const part of [d.locator('[data-total="total"]'), d.getByLabel('Tax rate'), button(d, 'Create Invoice')]) {
      const at = await part.boundingBox();
      assert.ok(at && at.x >= box.x && at.x + at.width <= box.x + box.width && inWindow(at), `inside the dialog: ${JSON.stringify(at)}`);
    }
    await pressEscape(page);
    await d.waitFor({ state: 'detached' });
  }],

  ['a 250-character unbroken text widens no card, column, row or printed page', async ({ page, context }) => {
    const userId = await signedInUserId(page);
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    const data = (d) => ({ data: d, userId, workspaceId });
    await command(page, 'create_note', data({ title: LONG, body: LONG }));
    await command(page, 'create_contact', data({ first_name: LONG, last_name: 'Wide' }));
    await command(page, 'create_product', { data: { name: LONG, description: LONG, price: 1 }, workspaceId });
    const company = await command(page, 'create_company', data({ name: LONG }));
    await command(page, 'create_contact', data({ first_name: RLO_FIRST, last_name: RTL_LAST }));
    // A second local account of that name, and its member row: the task sheet offers it as an assignee.
    const member = await command(page, 'signup', { username: 'long-member', password: PASSWORD, displayName: MEMBER });
    await command(page, 'create_team_member', { data: { display_name: MEMBER }, userId: member.user_id });
    await page.reload(); // the lists the dialogs filled are still cached

    const openErrands = async () => {
      await go(page, '/tasks');
      await page.locator('[data-list]').filter({ hasText: 'Errands' }).click();
      await heading(page, 'Errands').waitFor();
    };
    const sheet = () => panel(page, 'Task');

    // [screen, field, makes the record through the screen when it needs to, the box, what holds it,
    //  { height: the most it may take, titled: whether it holds a long text, check: anything more }]
    const CASES = [
      ['Leads', 'lead name', async () => {
        await go(page, '/leads', 'Leads');
        await button(page, 'Add Lead').click();
        await panel(page, 'New Lead').getByLabel('Lead Name *').fill(LONG);
        await button(panel(page, 'New Lead'), 'Create Lead').click();
      }, () => page.locator(`[data-slot="stage-card"][aria-label="${LONG}"]`), (box) => box.locator('xpath=ancestor::section[1]')],
      // The largest amount a deal may have (10^15; above it no sum would stay exact or finite):
      // it fits its card and its column's total without a clamp, so no title is needed.
      ['Opportunities', 'amount and column total', async () => {
        await go(page, '/opportunities', 'Opportunities');
        await button(page, 'Add Opportunity').click();
        await panel(page, 'New Opportunity').getByLabel('Name *').fill('Huge');
        await panel(page, 'New Opportunity').getByLabel('Amount').fill('1e15');
        await button(panel(page, 'New Opportunity'), 'Create Opportunity').click();
      }, () => page.locator('[data-slot="stage-card"][aria-label="Huge"]'), (box) => box.locator('xpath=ancestor::section[1]'), { titled: false }],
      ['Opportunities', 'column total', null,
        () => page.locator('section[data-stage]').filter({ has: page.locator('[aria-label="Huge"]') }).locator('[data-slot="column-total"]'),
        (box) => box.locator('xpath=ancestor::section[1]'), { titled: false }],
      ['Notes', 'title and body', async () => go(page, '/notes', 'Notes'),
        () => page.locator('[data-note]').filter({ hasText: 'example.com' }), () => page.locator('main')],
      ['Contacts', 'first name', async () => go(page, '/contacts', 'Contacts'),
        () => page.locator('tr').filter({ hasText: 'Wide' }), () => page.locator('[data-slot="data-table"]')],
      ['Contacts', 'a first name with U+202E', null,
        () => page.locator('tr').filter({ hasText: RTL_LAST }), () => page.locator('[data-slot="data-table"]'),
        { titled: false, check: async (row) => {
          // Every text of the row that holds the override is isolated apart from the last name,
          // so the override ends with the first name.
          const spread = await row.evaluate((tr, last) => {
            const walker = document.createTreeWalker(tr, NodeFilter.SHOW_TEXT);
            const found = [];
            for (let n = walker.nextNode(); n; n = walker.nextNode()) {
              if (!n.data.includes('\u202E')) continue;
              let isolate = n.parentElement;
              while (isolate !== tr && !/isolate|plaintext/.test(getComputedStyle(isolate).unicodeBidi)) isolate = isolate.parentElement;
              found.push(isolate === tr ? 'not isolated' : isolate.textContent.includes(last) ? 'isolated with the last name' : 'ok');
            }
            return found;
          }, RTL_LAST);
          assert.deepEqual(spread, ['ok'], 'the override stays inside the first name');
        } }],
      ['Products', 'name and description', async () => go(page, '/settings/products', 'Products & Services'),
        () => page.locator('[data-product]').filter({ hasText: 'example.com' }), () => page.locator('[data-slot="data-table"]')],
      ['Tasks', 'title', async () => {
        await go(page, '/tasks');
        await page.locator('[data-list]').filter({ hasText: 'Errands' }).click();
        await heading(page, 'Errands').waitFor();
        const column = page.locator('[data-slot="task-board"] [data-column]').first();
        await button(column, 'Add Task').click();
        await column.getByPlaceholder('Task name').fill(LONG);
        await column.getByPlaceholder('Task name').press('Enter');
      }, () => page.locator('[data-task]').filter({ hasText: 'example.com' }), (box) => box.locator('xpath=ancestor::*[@data-column][1]')],
      ['Task sheet', 'assignee with a 300-character name', async () => {
        await pressEscape(page);
        await openErrands();
        const column = page.locator('[data-slot="task-board"] [data-column]').first();
        await button(column, 'Add Task').click();
        await column.getByPlaceholder('Task name').fill('Assigned task');
        await column.getByPlaceholder('Task name').press('Enter');
        await page.locator('[data-task]').filter({ hasText: 'Assigned task' }).click();
        await sheet().getByLabel('Assignee').click();
        await page.getByRole('option', { name: MEMBER }).click();
      }, () => sheet().getByLabel('Assignee'), (box) => box.locator('xpath=..'), { height: 40, check: async (trigger) => {
        // It stays off the Due Date beside it, and can be opened again.
        const [at, due] = await Promise.all([trigger.boundingBox(), sheet().getByLabel('Due Date').boundingBox()]);
        assert.ok(at.x + at.width <= due.x, `the assignee ends before Due Date: ${JSON.stringify({ at, due })}`);
        await trigger.click();
        await page.getByRole('option', { name: MEMBER }).waitFor();
        await pressEscape(page);
        await pressEscape(page);
        await sheet().waitFor({ state: 'detached' });
      } }],
      ['Tasks', 'assignee on the card', null,
        () => page.locator('[data-task]').filter({ hasText: 'Assigned task' }).locator('[data-assignee]'),
        (box) => box.locator('xpath=ancestor::*[@data-task][1]'), { height: 24 }],
      ['Invoices', 'bill to', async () => {
        await command(page, 'create_invoice', {
          data: { company_id: company.id, subtotal: 1, tax_rate: 0, issue_date: '2026-01-05', items: [{ description: LONG, quantity: 1, unit_price: 1 }] },
          userId, workspaceId,
        });
        await page.reload();
        await go(page, '/invoices', 'Invoices');
      }, () => page.locator('[data-invoice]').filter({ hasText: 'example.com' }), () => page.locator('[data-slot="data-table"]')],
    ];

    for (const [screen, field, make, box, container, { height = 240, titled = true, check } = {}] of CASES) {
      if (make) await make();
      const b = box();
      await b.first().waitFor();
      const s = await spill(b.first(), container(b.first()).first());
      assert.ok(s.right <= 1 && s.inner <= 1, `${screen} ${field}: nothing spills (${JSON.stringify(s)})`);
      assert.ok(s.height < height, `${screen} ${field}: the text stops after a few lines (${JSON.stringify(s)})`);
      if (titled) {
        const titles = await b.first().evaluate((el) => [el, ...el.querySelectorAll('[title]')].map((e) => e.getAttribute('title') ?? ''));
        assert.ok(titles.some((t) => t.length >= 250), `${screen} ${field}: the whole value is in a title`);
      }
      if (check) await check(b.first());
    }

    // The printed invoice wraps the description and keeps its number columns on the page.
    await page.locator('[data-invoice]').filter({ hasText: 'example.com' }).click();
    await page.locator('[data-status="draft"]').waitFor();
    const popupPromise = context.waitForEvent('page');
    await button(page, 'Export').click();
    const popup = await popupPromise;
    await popup.waitForLoadState();
    const printed = await popup.evaluate(() => {
      const page = document.querySelector('.page').getBoundingClientRect();
      const right = (sel) => document.querySelector(sel).getBoundingClientRect().right;
      return {
        scroll: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        page: page.right,
        amount: right('th.amount'),
        qty: right('th.qty'),
        cell: Math.max(...[...document.querySelectorAll('td')].map((td) => td.getBoundingClientRect().right)),
      };
    });
    await popup.close();
    assert.ok(printed.scroll <= 1, `the printed page is not widened: ${JSON.stringify(printed)}`);
    assert.ok(printed.amount <= printed.page && printed.qty <= printed.page && printed.cell <= printed.page,
      `Qty, Unit Price and Amount stay on the page: ${JSON.stringify(printed)}`);
  }],
];
