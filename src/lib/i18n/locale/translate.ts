import { de } from '../catalogues/de.ts';
import { en, type Catalogue } from '../catalogues/en.ts';
import { es } from '../catalogues/es.ts';
import { fr } from '../catalogues/fr.ts';
import { it } from '../catalogues/it.ts';
import { nl } from '../catalogues/nl.ts';
import { pt } from '../catalogues/pt.ts';
import { locale, type Locale } from './state.svelte.ts';

export const CATALOGUES: Record<Locale, Catalogue> = { en, de, es, fr, it, nl, pt };

// The text at the end of the key's path, when the path ends at a text.
function lookup(catalogue: Catalogue | undefined, key: string): string | undefined {
  let node: unknown = catalogue;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.hasOwn(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === 'string' ? node : undefined;
}

// The message in the current language, else in English, else the key itself; each
// "{name}" of the given values is replaced by the value's text, name by name in the
// order given.
export function translate(key: string, values?: Record<string, unknown>): string {
  let text = lookup(CATALOGUES[locale.id], key) ?? lookup(en, key) ?? key;
  if (!values) return text;
  for (const [name, value] of Object.entries(values)) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}
