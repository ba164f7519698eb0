// Which of the panels reached from the top bar's menu are open. The panels' contents
// are made anew at each opening, so what a panel must keep between openings lives
// here too, outside its content.
export const PANELS = ['about', 'news', 'manual', 'feedback', 'config'] as const;
export type PanelName = (typeof PANELS)[number];

export const panels = $state<Record<PanelName, boolean>>({
  about: false,
  news: false,
  manual: false,
  feedback: false,
  config: false,
});

export function openPanel(name: PanelName): void {
  panels[name] = true;
}

export function closePanel(name: PanelName): void {
  panels[name] = false;
}

export type FeedbackSubject = 'general' | 'bug' | 'feature' | 'question' | 'other';

// The feedback form keeps its fields between openings.
export const feedbackForm = $state({
  name: '',
  company: '',
  email: '',
  message: '',
  subject: 'general' as FeedbackSubject,
  sending: false,
});
