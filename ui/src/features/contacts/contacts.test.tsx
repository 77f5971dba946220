import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { Route } from 'react-router';
import { answers, callsOf, resetFakeBridge } from '@/test/fakeBridge';
import { button, buttonFound, renderRoutes } from '@/test/screens';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { ContactListPage } from './ContactListPage';
import { ContactDetailPage } from './ContactDetailPage';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

function renderAt(path: string) {
  renderRoutes(
    path,
    <>
      <Route path="/contacts" element={<ContactListPage />} />
      <Route path="/contacts/:id" element={<ContactDetailPage />} />
    </>,
  );
}

const contact = {
  id: 'c1', first_name: 'Ada', last_name: 'Lovelace', email: null, phone: null, job_title: null, city: null,
  created_by: 'u', created_at: '2026-01-02 03:04:05', updated_at: '2026-01-02 03:04:05',
  primary_phone: null, primary_phone_code: null, primary_email: null, social_count: 0, company_name: null,
};

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: 's', user: { id: 'u', username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: 'w1', activeWorkspaceName: 'W' });
  answers.set('list_contacts_full', []);
  answers.set('list_activities', []);
  answers.set('google_auth_status', { connected: false, email: null });
});

describe('New Contact sheet', () => {
  it('after a failed child save, Create retries only what failed and never makes a second contact', async () => {
    answers.set('create_contact', { ...contact });
    let emailTries = 0;
    answers.set('save_contact_phones', (a: { phones: unknown[] }) => a.phones);
    answers.set('save_contact_emails', () => {
      emailTries++;
      if (emailTries === 1) throw 'database is locked';
      return [];
    });
    renderAt('/contacts');
    fireEvent.click(await buttonFound('Add Contact'));
    const create = button('Create Contact');
    expect((create as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('First Name *'), { target: { value: 'Ada' } });
    fireEvent.change(screen.getByLabelText('Last Name *'), { target: { value: 'Lovelace' } });
    fireEvent.change(screen.getByLabelText('Phone number'), { target: { value: '(555) 123-4567' } });
    expect(screen.getByLabelText('Phone number')).toHaveProperty('value', '(555) 123-4567');
    fireEvent.change(screen.getByLabelText('Email address'), { target: { value: 'ada@example.com' } });
    fireEvent.click(create);

    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    expect(callsOf('create_contact')).toEqual([
      {
        data: { first_name: 'Ada', last_name: 'Lovelace', phone: '+1 5551234567', email: 'ada@example.com' },
        userId: 'u',
        workspaceId: 'w1',
      },
    ]);
    fireEvent.click(button('Create Contact'));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Create Contact' })).toBeNull());
    expect(callsOf('create_contact')).toHaveLength(1);
    expect(callsOf('save_contact_phones')).toHaveLength(1);
    expect(callsOf('save_contact_emails')).toHaveLength(2);
    expect(callsOf('save_contact_socials')).toHaveLength(0);
  }, 60_000);
});

describe('contact detail', () => {
  it('Edit waits for all four lists; Save Changes needs both names', async () => {
    answers.set('get_contact', contact);
    answers.set('list_contact_phones', [{ id: 'p1', phone_number: '5551234567', country_code: '+1', phone_type: 'work', is_primary: true }]);
    answers.set('list_contact_emails', []);
    answers.set('list_contact_addresses', []);
    let releaseSocials: (v: unknown) => void = () => undefined;
    answers.set('list_contact_socials', () => new Promise((resolve) => (releaseSocials = resolve)));
    renderAt('/contacts/c1');
    const edit = await buttonFound('Edit');
    expect((edit as HTMLButtonElement).disabled).toBe(true);
    releaseSocials([]);
    await waitFor(() => expect((edit as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(edit);
    const save = await buttonFound('Save Changes');
    expect(screen.getByLabelText('Phone number')).toHaveProperty('value', '(555) 123-4567');
    fireEvent.change(screen.getByLabelText('First Name'), { target: { value: '' } });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('First Name'), { target: { value: ' ' } });
    expect((save as HTMLButtonElement).disabled).toBe(false);
  });

  it('clamps a long name in the heading, keeps it whole as the title, and shows phones as the list does', async () => {
    const long = 'W'.repeat(300);
    answers.set('get_contact', { ...contact, first_name: long, last_name: 'Lee\u202E' });
    answers.set('list_contact_phones', [{ id: 'p1', phone_number: '2071234567', country_code: '+44', phone_type: 'work', is_primary: true }]);
    for (const list of ['list_contact_emails', 'list_contact_addresses', 'list_contact_socials']) answers.set(list, []);
    renderAt('/contacts/c1');
    const heading = await screen.findByRole('heading', { level: 1 });
    await waitFor(() => expect(heading.getAttribute('title')).toBe(`${long} Lee\u202E`));
    expect(heading.className).toContain('line-clamp-2');
    expect([...heading.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual([long, 'Lee\u202E']);
    await screen.findByText('+44 20 7123 4567');
  });

  it('shows Gmail subjects, senders and snippets as text, references decoded', async () => {
    answers.set('get_contact', { ...contact, email: 'ada@example.com' });
    for (const kind of ['phones', 'emails', 'socials', 'addresses']) answers.set(`list_contact_${kind}`, []);
    answers.set('google_auth_status', { connected: true, email: 'me@example.com' });
    answers.set('gmail_list_threads', [
      { id: 't1', subject: '<img src=x onerror=alert(1)>', snippet: 'Fish &amp; chips &lt;b&gt;now&lt;/b&gt;', from: '<b>Eve</b>', date: 'Mon', unread: true },
    ]);
    renderAt('/contacts/c1');
    fireEvent.mouseDown(await screen.findByRole('tab', { name: 'Emails' }));
    await screen.findByText('<img src=x onerror=alert(1)>');
    expect(screen.getByText('Fish & chips <b>now</b>')).toBeTruthy();
    expect(screen.getByText('<b>Eve</b>')).toBeTruthy();
    expect(document.querySelector('img, b')).toBeNull();
    expect(callsOf('gmail_list_threads')).toEqual([{ contactEmail: 'ada@example.com', maxResults: 20 }]);
  });
});
