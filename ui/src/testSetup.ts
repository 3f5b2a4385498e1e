// Runs before every page unit file.
import { renderTiming } from './notes/renderTiming';

// Every render takes no time unless a test says otherwise: a loaded machine must not turn a
// preview into one that waits for a pause in typing.
renderTiming.now = () => 0;
