export {
  SUBJECTS,
  SUBJECT_PREFIX,
  type FeedbackFields,
  subjectKey,
  feedbackProblem,
  messageHtml,
  feedbackPayload,
} from './payload.ts';
export { SEND_FAILED_TOAST_MS, submitFeedback, clearFeedbackMessage } from './send.ts';
