import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  feedbackPayload,
  feedbackProblem,
  SUBJECTS,
  subjectKey,
} from '../../src/lib/feedback/index.ts';
import { FakeShell } from './fake_shell.ts';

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

describe('sending feedback', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  // A fresh page with the form filled and the feedback panel open.
  async function filledForm() {
    vi.resetModules();
    const send = await import('../../src/lib/feedback/index.ts');
    const panels = await import('../../src/lib/panels/index.ts');
    const { toasts } = await import('../../src/lib/toast/index.ts');
    Object.assign(panels.feedbackForm, { ...FILLED, company: 'Engines', subject: 'question' });
    panels.openPanel('feedback');
    return { ...send, ...panels, toasts };
  }

  it('keeps every field after a failure, its toast up for 8 s', async () => {
    new FakeShell().install().answer('send_feedback', () => Promise.reject('535 auth refused'));
    vi.useFakeTimers();
    const m = await filledForm();
    const sending = m.submitFeedback();
    expect(m.feedbackForm.sending).toBe(true);
    await sending;
    expect(m.feedbackForm).toEqual({
      ...FILLED,
      company: 'Engines',
      subject: 'question',
      sending: false,
    });
    expect(m.panels.feedback).toBe(true);
    expect(m.toasts).toEqual([{ id: 1, msg: 'Send failed: 535 auth refused', kind: 'error' }]);
    await vi.advanceTimersByTimeAsync(7999);
    expect(m.toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.toasts).toEqual([]);
  });

  it('empties only the message and closes the panel once sent', async () => {
    const shell = new FakeShell().install().answer('send_feedback', () => null);
    const m = await filledForm();
    await m.submitFeedback();
    expect(shell.commands()).toEqual(['send_feedback']);
    expect(m.feedbackForm).toEqual({
      ...FILLED,
      company: 'Engines',
      subject: 'question',
      message: '',
      sending: false,
    });
    expect(m.panels.feedback).toBe(false);
    expect(m.toasts).toEqual([{ id: 1, msg: 'Thanks — your feedback was sent.', kind: 'success' }]);
  });
});
