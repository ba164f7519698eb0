// A Configuration panel with something in every tab: cards with and without a zone,
// a long name, two locations (one empty) and a control API that could not start.
// The browser test draws it in both modes, scripts/config-screenshots photographs it.
import { zoneIp } from './config_bridge.mjs';

export const CONFIG_TABS = ['players', 'playlist', 'zones', 'system'];

export const CONFIG_SHOWCASE = {
  cards: [
    { name: 'Studio A', zone: 'Studio A' },
    { name: 'Foyer with a very long name', zone: 'Foyer' },
    { name: 'Player 3', zone: '' },
  ],
  locations: [
    {
      id: 'loc-1',
      name: 'Main hall',
      players: [
        { name: 'Studio A', ip: zoneIp(1), zone: 'Studio A' },
        { name: 'Foyer', ip: zoneIp(2), zone: 'Foyer' },
        { name: 'Player 3', ip: '', zone: '' },
      ],
    },
    { id: 'loc-2', name: 'Touring rig', players: [] },
  ],
  answers: {
    get_ws_api_settings: { port: 9258, enabled: true, faderMaxPlus10Db: false, token: '' },
    ws_api_status: { running: false, error: 'Address already in use' },
  },
};
