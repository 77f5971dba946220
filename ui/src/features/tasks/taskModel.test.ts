import { describe, expect, it } from 'vitest';
import { assigneeChoices } from './taskModel';

const me = { id: 'u-mara', username: 'mara', display_name: 'Mara Quinn' };
// The owner's row, a member who joined, and one added by name who has not.
const members = [
  { id: 'm-mara', user_id: 'u-mara', display_name: 'Mara Quinn' },
  { id: 'm-tomas', user_id: 'u-tomas', display_name: 'tomas' },
  { id: 'm-ines', user_id: null, display_name: 'Ines' },
];

describe('assigneeChoices', () => {
  it.each([
    ['the signed-in user', 'u-mara', 'u-mara'],
    ['a member not joined yet, by their row', 'm-ines', 'm-ines'],
    ['a member assigned before joining, now by their user id', 'm-tomas', 'u-tomas'],
    ['nobody', null, null],
  ])('offers every member once under their own name; a task given to %s', (_, assignee, value) => {
    const { choices, value: chosen } = assigneeChoices(me, members, { assignee_id: assignee, assignee_name: null });
    expect(choices).toEqual([['u-mara', 'Mara Quinn'], ['u-tomas', 'tomas'], ['m-ines', 'Ines']]);
    expect(chosen).toBe(value);
  });

  it('keeps a stored assignee no list knows under its name, and the user without member rows', () => {
    const { choices } = assigneeChoices(me, [], { assignee_id: 'u-gone', assignee_name: 'Gone' });
    expect(choices).toEqual([['u-mara', 'Mara Quinn'], ['u-gone', 'Gone']]);
  });
});
