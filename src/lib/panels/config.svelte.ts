// What the Configuration panel shows beyond the store's own state, kept while the
// page lives: its content is made anew at each opening and must come back as it was.
export type ConfigTab = 'players' | 'playlist' | 'zones' | 'system';

// The location whose name is being edited: its id, NEW_LOCATION while a new one is
// being named, or '' for none.
export const NEW_LOCATION = 'new';

// The add-zone form's notice as a message key and its values, so that it follows a
// change of language; '' for none.
export interface AddNotice {
  key: '' | 'config.ipInvalid' | 'config.zoneNotFound';
  ip: string;
}

export const configView = $state({
  tab: 'players' as ConfigTab,
  editing: '',
  editName: '',
  address: '',
  adding: false,
  addNotice: { key: '', ip: '' } as AddNotice,
});
