import './lib/startup/first.ts';

import { mount } from 'svelte';

import App from './App.svelte';
import './base.css';
import './app.css';
import './controls.css';
import 'virtual:theme-blocks.css';
import { MARKS, markPhase } from './lib/startup/marks.ts';

markPhase(MARKS.evaluated);
const target = document.getElementById('app');
if (target) mount(App, { target });
