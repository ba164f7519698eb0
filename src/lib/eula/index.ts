import type { Locale } from '../i18n/locale/index.ts';
import { de } from './de.ts';
import { en } from './en.ts';
import { es } from './es.ts';
import { fr } from './fr.ts';
import { it } from './it.ts';
import { nl } from './nl.ts';
import { pt } from './pt.ts';
import type { EulaText } from './types.ts';

export type { EulaText };

// The licence agreement in each language of the page.
export const EULA: Record<Locale, EulaText> = { en, de, es, fr, it, nl, pt };
