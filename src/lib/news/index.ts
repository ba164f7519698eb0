// The news page lives on the maker's update server. The program's build hands the
// page build that server's host (the update check's own build value); a page built
// on its own uses the same default host.
import { DEFAULT_UPDATE_HOST } from './host.ts';

const UPDATE_HOST: string = import.meta.env.VITE_TAVORI_UPDATE_HOST || DEFAULT_UPDATE_HOST;

export const NEWS_URL = `https://${UPDATE_HOST}/news/index.html`;
