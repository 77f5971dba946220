// Journeys through the sales screens: leads, opportunities and deals. They run
// after the frame's journeys, signed in, and each continues from the one before.
import assert from 'node:assert/strict';
import { command, signedInUserId, workspaceButton, pressEscape } from './journeys.mjs';

const heading = (page, name) => page.getByRole('heading', { name, exact: true });
const column = (page, name) => page.getByRole('region', { name, exact: true });
// A card whose move has been stored (a card in flight is marked busy).
const card = (scope, name) =>
  scope.getByRole('article', { name, exact: true }).and((scope.page?.() ?? scope).locator('[aria-busy="false"]'));
const navTo = async (page, label, title) => {
  await page.getByRole('link', { name: label, exact: true }).click();
  await heading(page, title).waitFor();
};
const counter = (page, label) => page.locator(`[data-counter="${label}"] [data-slot="counter-value"]`);

/** Lifts a card with Space, walks it `steps` columns right with the arrow key and drops it with Space. */
async function keyboardMove(page, target, steps) {
  await target.focus();
  await page.keyboard.press('Space');
  for (let i = 0; i < steps; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Space');
}

async function openTab(page, name) {
  await page.getByRole('tab', { name, exact: true }).click();
}

async function screenshot(page, name) {
  if (process.env.DORVANE_E2E_SHOTS) {
    await page.screenshot({ path: `${process.env.DORVANE_E2E_SHOTS}/${name}.png`, fullPage: true });
  }
}

const LEAD = 'Website inquiry - Acme Corp';

export const pipelineJourneys = [
  ['a new lead with its contact and company is dragged, sub-statused and converted', async ({ page }) => {
    await navTo(page, 'Leads', 'Leads');
    await page.getByRole('button', { name: 'Add Lead' }).click();
    const sheet = page.getByRole('dialog', { name: 'New Lead' });
    const create = sheet.getByRole('button', { name: 'Create Lead' });
    assert.equal(await create.isDisabled(), true, 'no lead without a name');
    await sheet.getByLabel('Lead Name *').fill(LEAD);
    await sheet.getByLabel('First Name').fill('Ada');
    await sheet.getByLabel('Last Name').fill('Lovelace');
    await sheet.getByLabel('Email').fill('ada@acme.example');
    await sheet.getByLabel('Company Name').fill('Acme Corp');
    await sheet.getByRole('switch', { name: 'Create Company' }).click();
    await sheet.getByRole('combobox', { name: 'Source' }).click();
    await page.getByRole('option', { name: 'Referral' }).click();
    await screenshot(page, 'lead-sheet');
    await create.click();
    await sheet.waitFor({ state: 'hidden' });

    const newCard = card(column(page, 'New Lead'), LEAD);
    await newCard.waitFor();
    assert.match(await newCard.textContent(), /Referral.*Acme Corp.*Ada Lovelace/);

    // The mouse: drag to the next column; the card shows there once stored.
    await newCard.dragTo(column(page, 'Qualification'));
    await card(column(page, 'Qualification'), LEAD).waitFor();
    assert.equal(await card(column(page, 'New Lead'), LEAD).count(), 0);
    await screenshot(page, 'lead-board');

    await card(column(page, 'Qualification'), LEAD).click();
    await page.waitForURL((u) => u.pathname.startsWith('/leads/'));
    await heading(page, LEAD).waitFor();
    await page.locator('main [data-slot="badge"][data-stage="qualification"]').first().waitFor();
    await page.getByRole('link', { name: 'Ada Lovelace' }).first().waitFor();
    await page.getByRole('link', { name: 'Acme Corp' }).first().waitFor();

    // A sub-status set, then cleared by a second click.
    const chip = page.getByRole('button', { name: 'Connected', exact: true });
    await chip.click();
    await page.locator('[aria-pressed="true"]', { hasText: 'Connected' }).waitFor();
    await page.getByText('Sub-status:').waitFor();
    await screenshot(page, 'lead-detail');
    await chip.click();
    await page.locator('[aria-pressed="false"]', { hasText: 'Connected' }).waitFor();
    await page.getByText('Sub-status:').waitFor({ state: 'detached' });

    await openTab(page, 'Activity');
    await page.getByText('from New Lead to Qualification').waitFor();

    // The keyboard: back on the board, Space lifts, the arrow aims, Space drops.
    await page.getByRole('button', { name: 'Back' }).click();
    await heading(page, 'Leads').waitFor();
    await keyboardMove(page, card(column(page, 'Qualification'), LEAD), 1);
    const ready = card(column(page, 'Lead Conversion'), LEAD);
    await ready.waitFor();

    await ready.getByRole('button', { name: 'Convert' }).click();
    await ready.waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).pathname, '/leads', 'converting on the board stays on the board');
    await openTab(page, 'Table');
    await page.getByText('No data').waitFor();

    await navTo(page, 'Opportunities', 'Opportunities');
    await card(column(page, 'Opportunity Open'), LEAD).waitFor();
  }],

  ['opportunities show column totals, close as lost with a reason and as won', async ({ page }) => {
    const add = async (name, amount) => {
      await page.getByRole('button', { name: 'Add Opportunity' }).click();
      const sheet = page.getByRole('dialog', { name: 'New Opportunity' });
      await sheet.getByLabel('Name *').fill(name);
      await sheet.getByLabel('Amount').fill(amount);
      await sheet.getByRole('button', { name: 'Create Opportunity' }).click();
      await sheet.waitFor({ state: 'hidden' });
      await card(column(page, 'Opportunity Open'), name).waitFor();
    };
    await add('Globex expansion', '1234.5');
    await add('Initech pilot', '1000');
    const total = column(page, 'Opportunity Open').locator('[data-slot="column-total"]');
    await page.waitForFunction(
      () => document.querySelector('[data-stage="opportunity_open"] [data-slot="column-total"]')?.textContent === '$2,234.50',
    );
    assert.equal(await total.textContent(), '$2,234.50');
    assert.equal(await column(page, 'Discovery / Needs Analysis').locator('[data-slot="column-total"]').count(), 0);

    // Initech goes to negotiation (dragged across three columns) and is lost there.
    await card(column(page, 'Opportunity Open'), 'Initech pilot').dragTo(column(page, 'Negotiation / Review'));
    const negotiating = card(column(page, 'Negotiation / Review'), 'Initech pilot');
    await negotiating.waitFor();
    await screenshot(page, 'opportunity-board');
    await negotiating.getByRole('button', { name: 'Lost' }).click();
    const dialog = page.getByRole('dialog', { name: 'Close as Lost' });
    await dialog.getByRole('combobox', { name: 'Loss Reason' }).click();
    await page.getByRole('option', { name: 'Lost to Competitor' }).click();
    await dialog.getByRole('button', { name: 'Confirm Lost' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await negotiating.waitFor({ state: 'detached' });
    await openTab(page, 'Table');
    const lostRow = page.getByRole('row', { name: /Initech pilot/ });
    await lostRow.getByText('Closed Lost').waitFor();
    await screenshot(page, 'opportunity-table');

    // Globex: a probability that is not a whole number is refused; 55 is stored.
    await page.getByRole('row', { name: /Globex expansion/ }).click();
    await heading(page, 'Globex expansion').waitFor();
    await page.getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Opportunity' });
    const probability = edit.getByLabel('Probability (%)');
    const save = edit.getByRole('button', { name: 'Save Changes' });
    for (const bad of ['50.5', '101', '-1']) {
      await probability.fill(bad);
      assert.equal(await probability.getAttribute('aria-invalid'), 'true', bad);
      assert.equal(await save.isDisabled(), true, bad);
    }
    await probability.fill('55');
    await save.click();
    await edit.waitFor({ state: 'hidden' });
    await page.locator('[data-slot="tile-value"]', { hasText: '55%' }).waitFor();

    await page.getByRole('button', { name: 'Close Won' }).click();
    await page.getByRole('button', { name: 'Close Won' }).waitFor({ state: 'detached' });
    await page.locator('[data-slot="stage-stepper"] [data-stage="closed_won"]').waitFor();
    await page.getByRole('button', { name: 'Signed Contract' }).waitFor();
    await screenshot(page, 'opportunity-won');

    await page.getByRole('button', { name: 'Back' }).click();
    await heading(page, 'Opportunities').waitFor();
    await openTab(page, 'Table');
    await page.getByRole('row', { name: /Initech pilot/ }).waitFor();
    // The list may show its cached rows for a moment before the refetch lands.
    await page.getByRole('row', { name: /Globex expansion/ }).waitFor({ state: 'detached' });

    await navTo(page, 'Deals', 'Deals');
    await openTab(page, 'Table');
    await page.getByRole('row', { name: /Globex expansion/ }).getByText('Closed Won', { exact: true }).waitFor();

    // Opportunities, open (the converted lead) or closed in either vocabulary, are not on the deal
    // board: the counter beside the pipeline card counts none of them.
    await navTo(page, 'Dashboard', 'Dashboard');
    await page.locator('li', { hasText: 'Meeting' }).getByText('0 deals').waitFor();
    assert.equal(await counter(page, 'Active Deals').textContent(), '0');
  }],

  ['a deal is created on the deals board, moved twice, edited and deleted', async ({ page }) => {
    await navTo(page, 'Deals', 'Deals');
    await page.getByRole('button', { name: 'Add Deal' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Deal' });
    // A half-typed deal asks before Escape closes it; discarded, the next opening is empty.
    const question = page.getByRole('alertdialog', { name: 'Discard changes?' });
    await dialog.getByLabel('Name *').fill('Half typed');
    await pressEscape(page);
    await question.getByRole('button', { name: 'Discard' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Add Deal' }).click();
    assert.equal(await dialog.getByLabel('Name *').inputValue(), '');
    const create = dialog.getByRole('button', { name: 'Create Deal' });
    assert.equal(await create.isDisabled(), true, 'no deal without a name');
    await dialog.getByLabel('Name *').fill('Hooli renewal');
    const amount = dialog.getByLabel('Amount');
    await amount.pressSequentially('1e');
    assert.equal(await amount.getAttribute('aria-invalid'), 'true', 'a text that is not a number is marked');
    assert.equal(await create.isDisabled(), true, 'and not saved');
    await amount.fill('500');
    await screenshot(page, 'deal-dialog');
    assert.equal(await amount.getAttribute('aria-invalid'), null);
    await create.click();
    await dialog.waitFor({ state: 'hidden' });

    const inLead = card(column(page, 'Lead'), 'Hooli renewal');
    await inLead.waitFor();
    assert.match(await inLead.textContent(), /\$500/);
    await inLead.dragTo(column(page, 'Qualified'));
    const inQualified = card(column(page, 'Qualified'), 'Hooli renewal');
    await inQualified.waitFor();
    await keyboardMove(page, inQualified, 1);
    const inMeeting = card(column(page, 'Meeting'), 'Hooli renewal');
    await inMeeting.waitFor();
    await screenshot(page, 'deal-board');

    await navTo(page, 'Dashboard', 'Dashboard');
    await page.locator('li', { hasText: 'Meeting' }).getByText(/^1 deal \$/).waitFor();
    await page.locator('li', { hasText: 'Meeting' }).getByText('$500.00').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-counter="Active Deals"] [data-slot="counter-value"]')?.textContent === '1');

    await navTo(page, 'Deals', 'Deals');
    await card(column(page, 'Meeting'), 'Hooli renewal').click();
    await heading(page, 'Hooli renewal').waitFor();
    await page.getByText('from Qualified to Meeting').waitFor();
    await page.getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Deal' });
    await edit.getByLabel('Amount').fill('750');
    // Escape over the typed amount asks; kept, the amount is still there to save.
    await pressEscape(page);
    await question.getByRole('button', { name: 'Keep Editing' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await edit.getByLabel('Amount').inputValue(), '750');
    await edit.getByRole('button', { name: 'Save Changes' }).click();
    await edit.waitFor({ state: 'hidden' });
    await page.getByText('$750.00 USD').waitFor();
    await screenshot(page, 'deal-detail');

    await page.getByRole('button', { name: 'Delete' }).click();
    await page.waitForURL((u) => u.pathname === '/deals');
    await column(page, 'Meeting').waitFor();
    // The list cached before the deletion is shown until it is fetched again.
    await page.getByRole('article', { name: 'Hooli renewal' }).waitFor({ state: 'detached' });
  }],

  ['the dashboard counts the open deals of the active workspace, and its pipeline card that workspace\'s', async ({ page, origin }) => {
    const userId = await signedInUserId(page);
    const firstName = await page.evaluate(() => localStorage.getItem('activeWorkspaceName'));
    const second = await command(page, 'create_workspace', { name: 'Second Desk', userId });
    for (const [name, stage, amount] of [
      ['Open lead', 'lead', 100],
      ['Open qualified', 'qualified', 20],
      ['Open discovery', 'discovery', 50.25],
      ['Won big', 'closed_won', 9000],
      ['Lost small', 'closed_lost', 10],
    ]) {
      await command(page, 'create_deal', { data: { name, stage, amount }, userId, workspaceId: second.id });
    }
    const activeDeals = async (value) => {
      await page.waitForFunction(
        (v) => document.querySelector('[data-counter="Active Deals"] [data-slot="counter-value"]')?.textContent === v,
        value,
      );
    };
    const choose = async (name) => {
      await workspaceButton(page).click();
      await page.getByRole('menuitem', { name }).click();
      await workspaceButton(page).getByText(name).waitFor();
    };

    // The first workspace has no open deal left; none of the new deals is in it.
    await page.goto(origin + '/');
    await heading(page, 'Dashboard').waitFor();
    await page.locator('li', { hasText: 'Lead' }).getByText('0 deals').waitFor();
    await activeDeals('0');
    // The open opportunity is not an active deal: the counter is the sum of the card's rows.
    await choose('Second Desk');
    await activeDeals('2');
    await page.locator('li', { hasText: 'Lead' }).getByText(/^1 deal \$/).waitFor();
    await page.locator('li', { hasText: 'Lead' }).getByText('$100.00').waitFor();
    await page.locator('li', { hasText: 'Qualified' }).getByText(/^1 deal \$/).waitFor();
    assert.deepEqual(await page.locator('li', { hasText: /^(Meeting|Proposal)/ }).allTextContents(), ['Meeting0 deals $0.00', 'Proposal0 deals $0.00']);
    await screenshot(page, 'dashboard-second-workspace');

    // Its table names every stage by its label and shows two decimals.
    await navTo(page, 'Deals', 'Deals');
    await openTab(page, 'Table');
    for (const [name, label, amount] of [
      ['Won big', 'Closed Won', '$9,000.00'],
      ['Lost small', 'Closed Lost', '$10.00'],
      ['Open discovery', 'Discovery / Needs Analysis', '$50.25'],
      ['Open lead', 'Lead', '$100.00'],
      ['Open qualified', 'Qualified', '$20.00'],
    ]) {
      const row = page.getByRole('row', { name: new RegExp(name) });
      await row.getByText(label, { exact: true }).waitFor();
      await row.getByText(amount, { exact: true }).waitFor();
    }
    assert.equal(await page.getByText(/closed_won|closed_lost/).count(), 0, 'no raw stage word');

    await navTo(page, 'Dashboard', 'Dashboard');
    await choose(firstName);
    await activeDeals('0');
  }],
];
