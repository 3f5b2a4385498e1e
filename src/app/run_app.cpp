// Start-up: builds the shell, runs the setup hook, enters the event loop.
