// Sending the feedback form: refused in the page while a field is missing or the
// address is not one, else handed to the native side's mail. A failure keeps every
// field for another try.
import { sendFeedback } from '../api/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { closePanel, feedbackForm } from '../panels/index.ts';
import { errorText } from '../shell/index.ts';
import { pushToast } from '../toast/index.ts';
import { feedbackPayload, feedbackProblem, subjectKey } from './payload.ts';

export const SEND_FAILED_TOAST_MS = 8000;

export async function submitFeedback(): Promise<void> {
  if (feedbackForm.sending) return;
  const problem = feedbackProblem(feedbackForm);
  if (problem) {
    pushToast(translate(problem), 'error');
    return;
  }
  const payload = feedbackPayload(feedbackForm, translate(subjectKey(feedbackForm.subject)));
  feedbackForm.sending = true;
  try {
    await sendFeedback(payload);
    pushToast(translate('feedback.sentMsg'), 'success');
    feedbackForm.message = '';
    closePanel('feedback');
  } catch (error) {
    pushToast(
      translate('feedback.sendFailedMsg', { error: errorText(error) }),
      'error',
      SEND_FAILED_TOAST_MS,
    );
  } finally {
    feedbackForm.sending = false;
  }
}

// The message only: who is writing stays for the next one.
export function clearFeedbackMessage(): void {
  feedbackForm.message = '';
}
