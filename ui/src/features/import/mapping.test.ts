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
    ['Mobile Phone', 'contact', null],
    ['Company', 'contact', null],
    ['Company Name', 'company', 'name'],
    ['Organization', 'company', 'name'],
    ['Account', 'company', 'name'],
    ['Type', 'company', 'industry'],
    ['URL', 'company', 'website'],
    ['Street Address', 'company', null],
  ])('%s (%s) maps to %s', (header, entity, expected) => {
    expect(field(header, entity)).toBe(expected);
  });

  it('keeps header positions and gives each field to its first header', () => {
    expect(auto_map_columns(['Given Name', 'Family Name', 'E-mail 1 - Value', 'Email'], 'contact')).toEqual([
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
