import { describe, expect, it } from 'vitest';
import { auto_map_columns, missing_columns_message } from './mapping';

const field = (header: string, entity: string) => auto_map_columns([header], entity)[0]?.crm_field ?? null;

describe('auto_map_columns', () => {
  it.each([
    ['First Name', 'contact', 'first_name'],
    ['FIRST_NAME', 'contact', 'first_name'],
    ['First-Name', 'contact', 'first_name'],
    ['Given Name', 'contact', 'first_name'],
    ['first', 'contact', 'first_name'],
    [' Last Name ', 'contact', 'last_name'],
    ['E-mail 1 - Value', 'contact', 'email'],
    ['E-mail Address', 'contact', 'email'],
    ['Phone 1 - Value', 'contact', 'phone'],
    ['Mobile', 'contact', 'phone'],
    ['Organization 1 - Title', 'contact', 'job_title'],
    ['Title', 'contact', 'job_title'],
    ['Name', 'contact', null],
    ['Company', 'contact', null],
    // Outlook's columns
    ['Job Title', 'contact', 'job_title'],
    ['Mobile Phone', 'contact', 'phone'],
    ['Business Phone', 'contact', 'phone'],
    ['Home Phone 2', 'contact', 'phone'],
    ['E-mail 2 Address', 'contact', 'email'],
    ['Business City', 'contact', 'city'],
    ['Home City', 'contact', 'city'],
    ['E-mail Type', 'contact', null],
    ['E-mail Display Name', 'contact', null],
    ['Business Fax', 'contact', null],
    // Google's columns
    ['E-mail 2 - Value', 'contact', 'email'],
    ['E-mail 1 - Label', 'contact', null],
    ['Phone 3 - Value', 'contact', 'phone'],
    ['Phone 1 - Label', 'contact', null],
    ['Address 2 - City', 'contact', 'city'],
    ['Address 1 - Formatted', 'contact', null],
    ['Organization Title', 'contact', 'job_title'],
    ['Organization Name', 'contact', null],
    ['Company Name', 'company', 'name'],
    ['Organization', 'company', 'name'],
    ['Account', 'company', 'name'],
    ['Type', 'company', 'industry'],
    ['URL', 'company', 'website'],
    ['Street Address', 'company', null],
  ])('%s (%s) maps to %s', (header, entity, expected) => {
    expect(field(header, entity)).toBe(expected);
  });

  // Whole header rows of the common exports: the column that names a field best fills it,
  // wherever it stands, and every e-mail, phone and city column of a contact is kept, best first.
  const map = (headers: readonly string[], entity: string) =>
    auto_map_columns(headers, entity).map(({ csv_column, crm_field }) => `${crm_field}:${headers[csv_column]}`);
  it.each([
    ['Outlook',
      ['Title', 'First Name', 'Middle Name', 'Last Name', 'Suffix', 'Company', 'Department', 'Job Title',
        'Business Street', 'Business City', 'Home City', 'Business Phone', 'Home Phone', 'Mobile Phone',
        'E-mail Address', 'E-mail Type', 'E-mail Display Name', 'E-mail 2 Address'],
      'contact',
      ['first_name:First Name', 'last_name:Last Name', 'email:E-mail Address', 'email:E-mail 2 Address',
        'phone:Mobile Phone', 'phone:Business Phone', 'phone:Home Phone', 'job_title:Job Title',
        'city:Business City', 'city:Home City']],
    ['Google',
      ['First Name', 'Middle Name', 'Last Name', 'Organization Name', 'Organization Title', 'E-mail 1 - Label',
        'E-mail 1 - Value', 'E-mail 2 - Label', 'E-mail 2 - Value', 'Phone 1 - Label', 'Phone 1 - Value',
        'Address 1 - Formatted', 'Address 1 - City'],
      'contact',
      ['first_name:First Name', 'last_name:Last Name', 'email:E-mail 1 - Value', 'email:E-mail 2 - Value',
        'phone:Phone 1 - Value', 'job_title:Organization Title', 'city:Address 1 - City']],
    ['older Google',
      ['Name', 'Given Name', 'Family Name', 'E-mail 1 - Type', 'E-mail 1 - Value', 'Organization 1 - Name',
        'Organization 1 - Title'],
      'contact',
      ['first_name:Given Name', 'last_name:Family Name', 'email:E-mail 1 - Value', 'job_title:Organization 1 - Title']],
    ['a bare Title before a Position', ['Title', 'First', 'Last', 'Position'], 'contact',
      ['first_name:First', 'last_name:Last', 'job_title:Title']],
    ['two e-mail columns of one name', ['Given Name', 'Family Name', 'E-mail 1 - Value', 'Email'], 'contact',
      ['first_name:Given Name', 'last_name:Family Name', 'email:Email', 'email:E-mail 1 - Value']],
    ['two company name columns', ['Account', 'Company Name', 'City', 'Address 1 - City'], 'company',
      ['name:Company Name', 'city:City']],
  ] as const)('%s', (_, headers, entity, expected) => {
    expect(map(headers, entity)).toEqual(expected);
  });

  it('keeps header positions', () => {
    expect(auto_map_columns(['Given Name', 'Family Name', 'E-mail 1 - Value'], 'contact')).toEqual([
      { csv_column: 0, crm_field: 'first_name' },
      { csv_column: 1, crm_field: 'last_name' },
      { csv_column: 2, crm_field: 'email' },
    ]);
  });
});

describe('missing_columns_message', () => {
  it.each([
    [['Name', 'Email'], 'contact', 'Could not find required columns: first_name, last_name. Your CSV headers: Name, Email'],
    [['Domain'], 'company', 'Could not find required columns: name. Your CSV headers: Domain'],
    [['First', 'Surname'], 'contact', null],
  ] as const)('%j as %s', (headers, entity, expected) => {
    expect(missing_columns_message(headers, auto_map_columns(headers, entity), entity)).toBe(expected);
  });
});
