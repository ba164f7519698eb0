import { translate } from '../i18n/locale/index.ts';

export const PRODUCT_NAME = 'Velantrix Tavori';
export const MAKER = 'Tessaloran';
// The maker's web site, which About's logo and copyright line open.
export const MAKER_SITE = 'https://www.tessaloran.example/';
// The version shown until "app_version" answers, and kept when it cannot.
export const VERSION_PLACEHOLDER = '35.0924';

export function copyrightLine(year = new Date().getFullYear()): string {
  return `${translate('common.copyright')} ${year} ${MAKER}`;
}
