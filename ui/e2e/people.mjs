// Journeys through the people screens: contacts, companies, import, sync,
// members and roles. They run in a session of their own whose file dialog
// answers one path (rewritten before each import) and whose opened links are
// recorded in a file.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { mkdtempSync } from 'node:fs';
import { command, createAccount, heading, signedInUserId, workspaceButton, pressEscape } from './journeys.mjs';
import { startSession } from './harness.mjs';

const USER = 'carol';
const PASSWORD = 'people screens pass';
const pickDir = mkdtempSync(join(tmpdir(), 'dorvane-pick-'));
const PICKED = join(pickDir, 'picked.csv');
writeFileSync(PICKED, '');

export const peopleOptions = { dialogFile: PICKED };

const row = (page, text) => page.locator('tbody tr', { hasText: text });
const sheet = (page) => page.locator('[data-slot="sheet-content"]');
const dialog = (page) => page.locator('[data-slot="dialog-content"]');

// A full load of a screen: the address, then its first heading, which the app shows once its
// start-up reads have answered (slow on a loaded machine under the sanitizers).
async function go(page, origin, path) {
  await page.goto(origin + path);
  await page.waitForURL((u) => u.pathname === path);
  await page.getByRole('heading').first().waitFor({ timeout: 30_000 });
}

function openedUrls(file) {
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((l) => l !== '') : [];
}

async function waitForOpened(file, count) {
  for (let i = 0; i < 100; i++) {
    const lines = openedUrls(file);
    if (lines.length >= count) return lines;
    await new Promise((r) => setTimeout(r, 50));
  }
  return openedUrls(file);
}

async function activeWorkspace(page) {
  return page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
}

async function chooseDialCode(page, index, country) {
  await sheet(page).getByRole('button', { name: 'Dial code' }).nth(index).click();
  await page.getByPlaceholder('Search country...').fill(country);
  await page.getByRole('option', { name: new RegExp(country) }).first().click();
}

export const peopleJourneys = [
  ['a signed-in user without relay credentials sees sync unregistered', async ({ page, openUrl, origin }) => {
    await page.goto(openUrl);
    await page.waitForURL((u) => u.pathname === '/setup');
    // A local account made by commands alone, so no relay credentials are stored yet.
    const session = await command(page, 'signup', { username: USER, password: PASSWORD, displayName: USER, email: null, inviteCode: null });
    await command(page, 'initialize_device', { deviceName: 'people-e2e', userId: session.user_id });
    await command(page, 'create_workspace', { name: `${USER}'s Workspace`, userId: session.user_id });
    await page.evaluate((id) => localStorage.setItem('sessionId', id), session.id);
    await go(page, origin, '/settings/sync');
    await heading(page, 'Sync & Encryption').waitFor();
    await page.getByText('Not connected').waitFor();
    assert.ok(await page.getByRole('button', { name: /Sync Now/ }).isDisabled(), 'Sync Now needs credentials');
    assert.ok(await page.getByRole('button', { name: 'Re-sync All' }).isEnabled());
    await workspaceButton(page).getByText(`${USER}'s Workspace`).waitFor();
  }],

  ['sync: registered at the test relay, a pending change, Sync Now empties the pending card', async ({ page, origin }) => {
    await command(page, 'sync_set_credentials', { username: USER, password: PASSWORD });
    await command(page, 'sync_register_device', { username: USER, password: PASSWORD, deviceName: 'people-e2e' });
    await command(page, 'create_contact', {
      data: { first_name: 'Pending', last_name: 'Change' }, userId: await signedInUserId(page), workspaceId: await activeWorkspace(page),
    });
    await go(page, origin, '/settings/sync');
    await page.getByText('Connected', { exact: true }).waitFor();
    const pendingCard = page.locator('[data-card="Pending Operations"]');
    await pendingCard.getByText(/contact\//).first().waitFor();
    await page.getByRole('button', { name: /Sync Now/ }).getByText('sync pending').waitFor();
    await page.getByRole('button', { name: /Sync Now/ }).click();
    await page.getByText('Sync successful').waitFor({ timeout: 30_000 });
    await pendingCard.waitFor({ state: 'detached', timeout: 15_000 });
    assert.equal(await page.locator('[data-pending-outbound]').textContent(), '0');

    // A mode change shows at once.
    await page.getByRole('button', { name: 'Manual' }).click();
    await page.getByText('Manual — sync only when you press the button').waitFor();
    await page.getByRole('button', { name: 'Auto' }).click();
    await page.getByText('Auto — syncs every 5 minutes').waitFor();
  }],

  ['a contact with two phones, an e-mail, a profile and an address: list, search, detail, edit, delete', async ({ page, origin }) => {
    await go(page, origin, '/contacts');
    await page.getByRole('button', { name: 'Add Contact' }).click();
    const s = sheet(page);
    // Escape over a half-filled sheet asks first; keeping goes back to the field as typed. The
    // second Escape is sent the moment the question shows, before it can have the keyboard: the
    // sheet then gets it, and must answer it as the question would.
    await s.getByLabel('Email address').fill('half@example.com');
    await s.getByLabel('First Name *').fill('Half');
    const question = page.getByRole('alertdialog', { name: 'Discard changes?' });
    await pressEscape(page);
    await question.waitFor();
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    assert.equal(await s.getByLabel('First Name *').inputValue(), 'Half');
    await page.waitForFunction(() => document.activeElement?.id === 'contact-first-name');
    await pressEscape(page);
    await question.getByRole('button', { name: 'Keep Editing' }).click();
    assert.equal(await s.getByLabel('Email address').inputValue(), 'half@example.com');
    // Discarding closes it; opened again it is empty and, untouched, closes without a question.
    await s.getByRole('button', { name: 'Close' }).click();
    await question.getByRole('button', { name: 'Discard' }).click();
    await s.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Add Contact' }).click();
    assert.equal(await s.getByLabel('First Name *').inputValue(), '');
    await pressEscape(page);
    await s.waitFor({ state: 'detached' });
    assert.equal(await row(page, 'Half').count(), 0, 'nothing was created');
    await page.getByRole('button', { name: 'Add Contact' }).click();
    assert.ok(await s.getByRole('button', { name: 'Create Contact' }).isDisabled(), 'names are required');
    await s.getByLabel('First Name *').fill('Ada');
    await s.getByLabel('Last Name *').fill('Lovelace');
    await s.getByLabel('Phone number').first().fill('(555) 123-4567');
    await s.getByRole('button', { name: 'Add Phone' }).click();
    await chooseDialCode(page, 1, 'United Kingdom');
    await s.getByLabel('Phone number').nth(1).fill('2071234567');
    await s.getByRole('button', { name: 'Set as primary' }).nth(1).click();
    await s.getByLabel('Email address').fill('ada@example.com');
    await s.getByRole('button', { name: 'Add Social' }).click();
    await s.getByLabel('Profile URL').fill('linkedin.com/in/ada');
    await s.getByRole('button', { name: 'Add Address' }).click();
    await s.getByLabel('Street address').fill('12 St James Square');
    await s.getByLabel('City').fill('London');
    await s.getByRole('button', { name: 'Create Contact' }).click();
    await s.waitFor({ state: 'detached' });

    const ada = row(page, 'Lovelace');
    await ada.getByText('+1 (555) 123-4567').waitFor();
    await ada.getByText('+44 20 7123 4567').waitFor();
    await ada.getByText('ada@example.com').waitFor();
    await ada.getByText('LinkedIn').waitFor();
    await ada.getByText('London').waitFor();

    await page.getByPlaceholder('Search contacts...').fill('lovel');
    await ada.waitFor();
    assert.equal(await row(page, 'Pending').count(), 0, 'search filters the list');
    await page.getByPlaceholder('Search contacts...').fill('');
    await row(page, 'Pending').waitFor();

    await ada.getByText('Ada Lovelace').click();
    await heading(page, 'Ada Lovelace').waitFor();
    const phones = page.locator('[data-card="Phones"]');
    // Exactly: the record's own phone, shown as "(legacy)" until the list arrives, must not match.
    // The detail page groups a number as the list does.
    await phones.getByText('+44 20 7123 4567', { exact: true }).waitFor();
    assert.match(await phones.locator('div', { hasText: '+44 20 7123 4567' }).last().textContent(), /Primary/);
    await page.locator('[data-card="Emails"]').getByText('ada@example.com').waitFor();
    await page.locator('[data-card="Social"]').getByText('linkedin.com/in/ada').waitFor();
    await page.locator('[data-card="Addresses"]').getByText('12 St James Square').waitFor();
    await page.getByText('Created', { exact: true }).first().waitFor();

    await page.getByRole('button', { name: 'Edit' }).click();
    const e = sheet(page);
    // Loaded rows come primary first: the +44 number, then the +1 one.
    assert.equal(await e.getByLabel('Phone number').first().inputValue(), '20 7123 4567');
    await e.getByRole('button', { name: 'Set as primary' }).nth(1).click();
    await e.getByRole('button', { name: 'Remove phone' }).first().click();
    assert.equal(await e.getByLabel('Phone number').count(), 1);
    await e.getByRole('button', { name: 'Save Changes' }).click();
    await e.waitFor({ state: 'detached' });
    await page.reload();
    await phones.getByText('+1 (555) 123-4567').waitFor();
    assert.equal(await phones.getByText('+44').count(), 0, 'the removed phone is gone');
    assert.match(await phones.textContent(), /Primary/);

    await go(page, origin, '/contacts');
    await row(page, 'Lovelace').getByRole('button', { name: 'Row actions' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await row(page, 'Lovelace').waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).pathname, '/contacts', 'deleting does not open the row');
  }],

  ['an imported contact: its own phone and e-mail are rows of the editor, a phone added keeps both', async ({ page, origin }) => {
    // As an import stores them: in the contact's own columns, with no child rows.
    const imported = await command(page, 'create_contact', {
      data: { first_name: 'Imogen', last_name: 'Ported', phone: '(555) 000-0000 ext 12', email: 'imogen@example.com' },
      userId: await signedInUserId(page),
      workspaceId: await activeWorkspace(page),
    });
    await go(page, origin, `/contacts/${imported.id}`);
    await heading(page, 'Imogen Ported').waitFor();
    await page.getByRole('button', { name: 'Edit' }).click();
    const e = sheet(page);
    assert.equal(await e.getByLabel('Phone number').first().inputValue(), '(555) 000-0000');
    assert.equal(await e.getByLabel('Email address').first().inputValue(), 'imogen@example.com');
    await e.getByRole('button', { name: 'Add Phone' }).click();
    // A pasted number with its dial code and an extension: the code picks the country, the
    // extension stays out of the number and a hint says so.
    await e.getByLabel('Phone number').nth(1).fill('+44 20 7946 0958 ext 5');
    await e.getByText('Extensions are not stored with a phone number').waitFor();
    assert.match(await e.getByRole('button', { name: 'Dial code' }).nth(1).textContent(), /\+44/);
    await e.getByRole('button', { name: 'Save Changes' }).click();
    await e.waitFor({ state: 'detached' });

    await page.reload();
    const phones = page.locator('[data-card="Phones"]');
    await phones.getByText('+1 (555) 000-0000', { exact: true }).waitFor();
    await phones.getByText('+44 20 7946 0958', { exact: true }).waitFor();
    await page.locator('[data-card="Emails"]').getByText('imogen@example.com', { exact: true }).waitFor();
    assert.equal(await page.getByText('(legacy)').count(), 0, 'both values are list rows now');
    const stored = await command(page, 'get_contact', { id: imported.id });
    assert.deepEqual([stored.phone, stored.email], ['(555) 000-0000 ext 12', 'imogen@example.com'],
      'the own columns keep what was imported');
  }],

  ['links from stored data reach the opener only in safe forms', async ({ page, origin, openedUrlsFile }) => {
    const userId = await signedInUserId(page);
    const workspaceId = await activeWorkspace(page);
    const bob = await command(page, 'create_contact', { data: { first_name: 'Bobby', last_name: 'Tables' }, userId, workspaceId });
    await command(page, 'save_contact_socials', {
      contactId: bob.id,
      socials: [{ platform: 'twitter', url: 'javascript:alert(1)' }, { platform: 'website', url: 'bobby.example.org/about' }],
    });
    await command(page, 'save_contact_emails', {
      contactId: bob.id, emails: [{ email: 'bobby@example.com?bcc=eve@evil.test', email_type: 'work', is_primary: true }],
    });
    await command(page, 'save_contact_phones', {
      contactId: bob.id, phones: [{ phone_number: '5550001111', country_code: '+1', phone_type: 'work', is_primary: true }],
    });
    let dialogs = 0;
    page.on('dialog', (d) => {
      dialogs++;
      void d.dismiss();
    });
    const before = openedUrls(openedUrlsFile).length;
    await go(page, origin, '/contacts');
    const r = row(page, 'Tables');
    await r.getByText('X (Twitter)').click();
    await r.getByText('website').click();
    await r.locator('[data-chip="mailto"]').click();
    await r.locator('[data-chip="tel"]').click();
    const opened = (await waitForOpened(openedUrlsFile, before + 3)).slice(before);
    assert.equal(new URL(page.url()).pathname, '/contacts', 'chips never open the row');

    await r.getByText('Bobby Tables').click();
    await heading(page, 'Bobby Tables').waitFor();
    await page.locator('[data-card="Social"]').getByText('javascript:alert(1)').click();
    await page.locator('[data-card="Emails"]').getByText('bobby@example.com?bcc=eve@evil.test').click();
    const all = (await waitForOpened(openedUrlsFile, before + 4)).slice(before);
    await new Promise((r2) => setTimeout(r2, 300));

    assert.deepEqual(opened.sort(), [
      'https://bobby.example.org/about',
      'mailto:bobby@example.com%3Fbcc=eve@evil.test',
      'tel:+15550001111',
    ]);
    assert.deepEqual(openedUrls(openedUrlsFile).slice(before).sort(), [...opened, 'mailto:bobby@example.com%3Fbcc=eve@evil.test'].sort());
    assert.ok(all.every((u) => !/^javascript:/i.test(u) && !u.includes('alert')), 'no script address is opened');
    assert.equal(dialogs, 0, 'nothing ran in the page');
    assert.equal(await page.locator('a[href^="javascript"], a[href^="mailto"], a[href^="http"]').count(), 0, 'no in-page anchors');
  }],

  ['a company with a picked contact, then cleared', async ({ page, origin }) => {
    await go(page, origin, '/companies');
    await page.getByRole('button', { name: 'Add Company' }).click();
    const s = sheet(page);
    assert.ok(await s.getByRole('button', { name: 'Create Company' }).isDisabled());
    await s.getByLabel('Company Name *').fill('Acme Anvils');
    await s.getByLabel('Website').fill('acme.example');
    await s.getByLabel('Industry').fill('Hardware');
    await s.locator('[data-picker="contact"]').click();
    await page.getByPlaceholder('Search contacts...').last().fill('Bobby');
    await page.getByRole('option', { name: /Bobby Tables/ }).click();
    await s.locator('[data-picker="contact"]').getByText('Bobby Tables').waitFor();
    await s.getByRole('button', { name: 'Create Company' }).click();
    await s.waitFor({ state: 'detached' });

    const acme = row(page, 'Acme Anvils');
    await acme.getByText('Bobby Tables').waitFor();
    await acme.getByText('acme.example').waitFor();
    await acme.getByText('Acme Anvils').click();
    await heading(page, 'Acme Anvils').waitFor();
    const card = page.locator('[data-card="Associated Contact"]');
    await card.getByText('Bobby Tables').waitFor();

    await page.getByRole('button', { name: 'Edit' }).click();
    const e = sheet(page);
    await e.locator('[data-picker="contact"]').getByText('Bobby Tables').waitFor();
    await e.getByRole('button', { name: 'Clear contact' }).click();
    await e.locator('[data-picker="contact"]').getByText('Select contact...').waitFor();
    await e.getByRole('button', { name: 'Save Changes' }).click();
    await e.waitFor({ state: 'detached' });
    await card.waitFor({ state: 'detached' });
    const company = await command(page, 'list_companies', {
      search: 'Acme', sortBy: null, sortDir: null, limit: 10, offset: 0, workspaceId: await activeWorkspace(page),
    });
    assert.equal(company[0].manager_contact_id, null);
    await go(page, origin, '/companies');
    assert.equal(await row(page, 'Acme Anvils').getByText('Bobby Tables').count(), 0);
  }],

  ['CSV import: unusual headers with a bad row, Outlook, Google and Windows-1252 exports, a file without names, a TSV company file', async ({ page, origin }) => {
    await go(page, origin, '/settings/import');
    const importFile = async (button, content) => {
      writeFileSync(PICKED, content);
      await page.getByRole('button', { name: button }).click();
      await dialog(page).getByRole('button', { name: 'Select CSV File' }).click();
    };

    await importFile('Import Contacts',
      'Given Name,Family Name,E-mail 1 - Value,Organization 1 - Title\n' +
      'Grace,Hopper,grace@example.com,Rear Admiral\n' +
      ',Nameless,nobody@example.com,\n' +
      'Alan,Turing,alan@example.com,\n');
    await dialog(page).getByText('2 imported').waitFor();
    await dialog(page).getByText('1 row skipped').waitFor();
    // Which row and why, as the import reported it.
    await dialog(page).getByRole('list', { name: 'Skipped rows' })
      .getByText("Row 3: required field 'first_name' is empty").waitFor();
    await dialog(page).getByRole('button', { name: 'Done' }).click();
    await dialog(page).waitFor({ state: 'detached' });

    // Outlook: the honorific in "Title" stays out, "Job Title" is the job; its phone, e-mail and
    // city columns all come in.
    await importFile('Import Contacts',
      'Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business Street,Business City,' +
      'Business Phone,Home Phone,Mobile Phone,E-mail Address,E-mail Type,E-mail Display Name,E-mail 2 Address\r\n' +
      'Dr.,Linus,,Pauling,,Caltech,,Chemist,1200 E California Blvd,Pasadena,,+1 626 555 0142,+1 626 555 0100,' +
      'linus@caltech.example,SMTP,Linus Pauling (linus@caltech.example),lp@home.example\r\n');
    await dialog(page).getByText('1 imported').waitFor();
    await dialog(page).getByRole('button', { name: 'Done' }).click();
    await dialog(page).waitFor({ state: 'detached' });

    // Google: several values of one column joined with " ::: ", and two rows skipped.
    await importFile('Import Contacts',
      'First Name,Middle Name,Last Name,Organization Name,Organization Title,E-mail 1 - Label,E-mail 1 - Value,' +
      'Phone 1 - Label,Phone 1 - Value,Address 1 - Formatted,Address 1 - City\n' +
      'Rosalind,,Franklin,King\'s College,Crystallographer,* Work,rf@kings.example ::: rosalind@home.example,' +
      'Mobile,+44 20 7946 0000 ::: +44 20 7946 0001,"Strand, London",London\n' +
      'Nobody,,,,,,,,,,\n' +
      ',,Unnamed,,,,,,,,\n');
    await dialog(page).getByText('1 imported').waitFor();
    await dialog(page).getByText('2 rows skipped').waitFor();
    await dialog(page).getByText("Row 3: required field 'last_name' is empty").waitFor();
    await dialog(page).getByText("Row 4: required field 'first_name' is empty").waitFor();
    await dialog(page).getByRole('button', { name: 'Done' }).click();
    await dialog(page).waitFor({ state: 'detached' });

    // Saved in Windows' own code page: read as that, not refused.
    await importFile('Import Contacts',
      Buffer.from('First Name,Last Name,E-mail Address,Home City\r\nJos\xe9,Mu\xf1oz,jose@example.com,M\xe1laga\r\n', 'latin1'));
    await dialog(page).getByText('1 imported').waitFor();
    await dialog(page).getByRole('button', { name: 'Done' }).click();
    await dialog(page).waitFor({ state: 'detached' });

    await importFile('Import Contacts', 'Name,Email\nAda,ada@example.com\n');
    await dialog(page)
      .getByText('Could not find required columns: first_name, last_name. Your CSV headers: Name, Email')
      .waitFor();
    await pressEscape(page);
    await dialog(page).waitFor({ state: 'detached' });

    await importFile('Import Companies', 'Company Name\tIndustry\tURL\nInitech\tSoftware\tinitech.example\n');
    await dialog(page).getByText('1 imported').waitFor();
    assert.equal(await dialog(page).getByText('rows skipped').count(), 0);
    await dialog(page).getByRole('button', { name: 'Done' }).click();

    await go(page, origin, '/contacts');
    await row(page, 'Hopper').getByText('grace@example.com').waitFor();
    await row(page, 'Turing').waitFor();
    assert.equal(await row(page, 'Nameless').count(), 0);
    const pauling = row(page, 'Pauling');
    await pauling.getByText('Chemist').waitFor();
    await pauling.getByText('Pasadena').waitFor();
    await pauling.getByText('linus@caltech.example').waitFor();
    await pauling.getByText('lp@home.example').waitFor();
    assert.equal(await pauling.getByText('Dr.').count(), 0);
    const franklin = row(page, 'Franklin');
    await franklin.getByText('rf@kings.example').waitFor();
    await franklin.getByText('rosalind@home.example').waitFor();
    await franklin.getByText('Crystallographer').waitFor();
    assert.equal(await franklin.getByText(':::').count(), 0);
    await row(page, 'Muñoz').getByText('Málaga').waitFor();
    await go(page, origin, '/companies');
    await row(page, 'Initech').getByText('Software').waitFor();
  }],

  ['members: look-up, invite code copied and redeemed by a second profile; a role permission switched off', async (session) => {
    const { page, context, origin, relay } = session;
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await go(page, origin, '/settings/members');
    await heading(page, 'Members').waitFor();
    await page.getByRole('button', { name: 'Add Member' }).click();
    const d = dialog(page);
    await d.getByLabel('Username *').fill('  Nobody-Here ');
    await d.getByRole('button', { name: 'Lookup' }).click();
    await d.getByText('No account found. They need to create a Dorvane account first.').waitFor();

    // A second person, on their own profile and data folder, at the same relay.
    const second = await startSession({ relay });
    try {
      const p2 = second.page;
      await createAccount(p2, second.openUrl, 'dave', 'second profile pass');

      await d.getByLabel('Username *').fill(' Dave ');
      await d.getByRole('button', { name: 'Lookup' }).click();
      await d.getByText('Account found:').waitFor();
      await d.getByText('Permissions for Member').waitFor();
      await d.getByRole('button', { name: 'Add & Generate Invite Code' }).click();
      await d.getByText('Member Added').waitFor({ timeout: 30_000 });
      const code = (await d.locator('[data-invite-code]').textContent()).trim();
      assert.ok(code.length > 0, 'an invite code is shown');
      await d.getByRole('button', { name: 'Copy Invite Code' }).click();
      await d.getByText('Copied!').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), code);
      await d.getByRole('button', { name: 'Done' }).click();
      await page.locator('[data-member="dave"]').waitFor();

      await go(p2, second.origin, '/settings/members');
      await p2.getByLabel('Invite code').fill(` ${code} `);
      await p2.getByRole('button', { name: 'Join' }).click();
      await p2.getByText(/Joined/).waitFor({ timeout: 30_000 });
      await p2.getByText(`${USER}'s Workspace`, { exact: true }).first().waitFor();
      await workspaceButton(p2).getByText(`${USER}'s Workspace`).waitFor();
      assert.deepEqual(second.pageErrors, []);
    } finally {
      await second.close();
    }

    await go(page, origin, '/settings/roles');
    const member = page.locator('[data-role="Member"]');
    await member.getByText('3 permissions granted').waitFor();
    await member.click();
    await heading(page, 'Member').waitFor();
    const integrations = page.getByRole('switch', { name: 'Manage integrations' });
    assert.equal(await integrations.getAttribute('aria-checked'), 'true');
    await integrations.click();
    await page.waitForFunction(
      () => document.querySelector('[aria-label="Manage integrations"]')?.getAttribute('aria-checked') === 'false',
    );
    await page.reload();
    assert.equal(await page.getByRole('switch', { name: 'Manage integrations' }).getAttribute('aria-checked'), 'false');
    await go(page, origin, '/settings/roles');
    await page.locator('[data-role="Member"]').getByText('2 permissions granted').waitFor();
  }],
];
