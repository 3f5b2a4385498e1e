// Page start-up. The error reporter comes first so that its listeners are in
// place before the component runtime or any store is evaluated.
import './lib/error_reporter';
import { mount } from 'svelte';
import App from './frame/App.svelte';
import PrintNotes from './notes/PrintNotes.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('Missing #app mount target');

const mode = new URLSearchParams(window.location.search).get('mode');
mount(mode === 'print-notes' ? PrintNotes : App, { target });
