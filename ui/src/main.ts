// Page start-up. The error reporter comes first so that its listeners are in
// place before the component runtime or any store is evaluated.
import { setUiErrorTitle } from './lib/error_reporter';
import './shared/styles.css';
import { mount } from 'svelte';
import App from './app/App.svelte';
import { t } from './shared/i18n';
import { holdFocusThroughDisabling } from './shared/keepFocus';

setUiErrorTitle(() => t('error.ui'));

const target = document.getElementById('app');
if (!target) throw new Error('Missing #app mount target');

const mode = new URLSearchParams(window.location.search).get('mode');
if (mode === 'print-notes') void import('./notes/PrintNotes.svelte').then((m) => mount(m.default, { target, props: {} }));
else {
  holdFocusThroughDisabling();
  mount(App, { target });
}
