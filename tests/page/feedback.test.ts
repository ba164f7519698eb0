import { describe, expect, it } from 'vitest';

import {
  feedbackPayload,
  feedbackProblem,
  SUBJECTS,
  subjectKey,
} from '../../src/lib/feedback/index.ts';

const FILLED = { name: 'Ada', company: '', email: 'ada@example.org', message: 'Hello' };

describe('feedback checks', () => {
  it.each<{ name: string; fields: Partial<typeof FILLED>; problem: string | null }>([
    { name: 'a filled form', fields: {}, problem: null },
    { name: 'a blank company', fields: { company: '   ' }, problem: null },
    { name: 'a blank name', fields: { name: ' \t ' }, problem: 'feedback.invalidMsg' },
    { name: 'no e-mail', fields: { email: '' }, problem: 'feedback.invalidMsg' },
    { name: 'a blank message', fields: { message: '\n  \n' }, problem: 'feedback.invalidMsg' },
    {
      name: 'a missing field before a bad address',
      fields: { name: '', email: 'nobody' },
      problem: 'feedback.invalidMsg',
    },
  ])('$name: $problem', (c) => {
    expect(feedbackProblem({ ...FILLED, ...c.fields })).toBe(c.problem);
  });

  it.each([
    ['a@b.c', null],
    ['  first.last@mail.example.org ', null],
    ['x@sub..example', null],
    ['ada@example', 'feedback.invalidEmailMsg'],
    ['ada@example.', 'feedback.invalidEmailMsg'],
    ['ada@.org', 'feedback.invalidEmailMsg'],
    ['@example.org', 'feedback.invalidEmailMsg'],
    ['ada@@example.org', 'feedback.invalidEmailMsg'],
    ['ada@example.org@x.y', 'feedback.invalidEmailMsg'],
    ['ada lovelace@example.org', 'feedback.invalidEmailMsg'],
    ['ada.example.org', 'feedback.invalidEmailMsg'],
  ])('the address %j gives %s', (email, problem) => {
    expect(feedbackProblem({ ...FILLED, email })).toBe(problem);
  });
});

describe('feedback payload', () => {
  it.each<{ name: string; fields: Partial<typeof FILLED>; expected: Record<string, string> }>([
    {
      name: 'a blank company leaves the trimmed name alone',
      fields: { name: '  Ada Lovelace ', company: '  ', email: ' ada@example.org ' },
      expected: { displayName: 'Ada Lovelace', fromEmail: 'ada@example.org' },
    },
    {
      name: 'a company follows the name',
      fields: { name: 'Ada', company: ' Analytical Engines ' },
      expected: { displayName: 'Ada, Analytical Engines' },
    },
    {
      name: 'markup is escaped and each line feed breaks the line',
      fields: { message: 'a<b\nc' },
      expected: { htmlBody: '<p>a&lt;b<br>c</p>' },
    },
    {
      name: 'the message is sent as typed, blanks and all four entities',
      fields: { message: '  Tom & "Jerry" > x\n\n ' },
      expected: { htmlBody: '<p>  Tom &amp; &quot;Jerry&quot; &gt; x<br><br> </p>' },
    },
    {
      name: 'an escaped entity is escaped again',
      fields: { message: '&lt;' },
      expected: { htmlBody: '<p>&amp;lt;</p>' },
    },
  ])('$name', (c) => {
    const payload = feedbackPayload({ ...FILLED, ...c.fields }, 'Fehlerbericht');
    expect(payload).toEqual({
      displayName: 'Ada',
      fromEmail: 'ada@example.org',
      subject: 'Velantrix Tavori: Fehlerbericht',
      htmlBody: '<p>Hello</p>',
      attachments: [],
      ...c.expected,
    });
  });

  it('names the five kinds in their order', () => {
    expect(SUBJECTS.map(subjectKey)).toEqual([
      'feedback.subjectGeneral',
      'feedback.subjectBug',
      'feedback.subjectFeature',
      'feedback.subjectQuestion',
      'feedback.subjectOther',
    ]);
  });
});
