export { favoriteList, loadFavorites } from './favorites.svelte.ts';
