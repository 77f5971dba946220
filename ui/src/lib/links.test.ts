// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mailtoHref, openOutsideLink, telHref, webHref } from './links';

vi.mock('./bridge', () => ({ callCommand: vi.fn(async () => null) }));
import { callCommand } from './bridge';

afterEach(() => vi.mocked(callCommand).mockClear());

describe('web links', () => {
  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['http://example.com', 'http://example.com/'],
    ['example.com', 'https://example.com/'],
    ['  www.example.org/path  ', 'https://www.example.org/path'],
    ['HTTPS://Example.COM', 'https://example.com/'],
  ])('accepts %j as %j', (value, href) => {
    expect(webHref(value)).toBe(href);
  });

  it.each([
    'javascript:alert(1)',
    'JavaScript:alert(document.cookie)',
    ' javascript:alert(1)',
    'data:text/html,<script>alert(1)</script>',
    'file:///etc/passwd',
    'vbscript:msgbox(1)',
    'ftp://example.com',
    'mailto:a@b.c',
    'tel:123',
    'http://',
    'https:// example.com',
    'java\nscript:alert(1)',
    '',
    '   ',
  ])('refuses %j', (value) => {
    expect(webHref(value)).toBeNull();
  });
});

describe('mailto links', () => {
  it.each([
    ['ann@example.com', 'mailto:ann@example.com'],
    ['mailto:ann@example.com', 'mailto:ann@example.com'],
    ['ann@example.com?bcc=all@corp.example', 'mailto:ann@example.com%3Fbcc=all@corp.example'],
    ['a&b@example.com#frag', 'mailto:a%26b@example.com%23frag'],
    ['100%@example.com', 'mailto:100%25@example.com'],
  ])('builds %j as %j', (value, href) => {
    expect(mailtoHref(value)).toBe(href);
  });

  it.each(['', '  ', 'ann@example.com\r\nBcc: x@y', 'a b@example.com'])('refuses %j', (value) => {
    expect(mailtoHref(value)).toBeNull();
  });
});

describe('tel links', () => {
  it.each([
    ['+1 (555) 010-0200', 'tel:+1555010-0200'],
    ['tel:+44 20 7946 0000', 'tel:+442079460000'],
    ['555;ext=1,2', 'tel:55512'],
    ['+1"><script>', 'tel:+1'],
    ['(call me)', null],
    ['javascript:alert(1)', 'tel:1'],
    ['', null],
  ])('builds %j as %j', (value, href) => {
    expect(telHref(value)).toBe(href);
  });
});

describe('openOutsideLink', () => {
  it('opens only safe links, always through the opener', async () => {
    await expect(openOutsideLink('web', 'javascript:alert(1)')).resolves.toBe(false);
    expect(callCommand).not.toHaveBeenCalled();
    await expect(openOutsideLink('web', 'example.com')).resolves.toBe(true);
    await openOutsideLink('mailto', 'a?b@c.d');
    await openOutsideLink('tel', '+1 555');
    expect(vi.mocked(callCommand).mock.calls).toEqual([
      ['plugin:opener|open_url', { url: 'https://example.com/' }],
      ['plugin:opener|open_url', { url: 'mailto:a%3Fb@c.d' }],
      ['plugin:opener|open_url', { url: 'tel:+1555' }],
    ]);
  });
});
