// What the feedback form sends: its checks, and the mail it hands to the native
// side, which adds the settings document as an attachment of its own.
import type { FeedbackPayload } from '../api/index.ts';
import type { FeedbackSubject } from '../panels/index.ts';

export const SUBJECTS: readonly FeedbackSubject[] = [
  'general',
  'bug',
  'feature',
  'question',
  'other',
];

export const SUBJECT_PREFIX = 'Velantrix Tavori: ';

export interface FeedbackFields {
  name: string;
  company: string;
  email: string;
  message: string;
}

export function subjectKey(subject: FeedbackSubject): string {
  return `feedback.subject${subject[0].toUpperCase()}${subject.slice(1)}`;
}

// Something, an at sign, something, a point and something, none of it blank or
// holding a second at sign.
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The message key of what stops the form from being sent, or null.
export function feedbackProblem(fields: FeedbackFields): string | null {
  const required = [fields.name, fields.email, fields.message];
  if (required.some((text) => text.trim() === '')) return 'feedback.invalidMsg';
  if (!EMAIL.test(fields.email.trim())) return 'feedback.invalidEmailMsg';
  return null;
}

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

// The message as typed, in one paragraph: markup characters escaped, each line
// feed a line break.
export function messageHtml(message: string): string {
  const escaped = message.replace(/[&<>"]/g, (character) => ENTITIES[character]);
  return `<p>${escaped.replaceAll('\n', '<br>')}</p>`;
}

// `subjectText` is the chosen kind in the current language.
export function feedbackPayload(fields: FeedbackFields, subjectText: string): FeedbackPayload {
  const name = fields.name.trim();
  const company = fields.company.trim();
  return {
    displayName: company === '' ? name : `${name}, ${company}`,
    fromEmail: fields.email.trim(),
    subject: `${SUBJECT_PREFIX}${subjectText}`,
    htmlBody: messageHtml(fields.message),
    attachments: [],
  };
}
