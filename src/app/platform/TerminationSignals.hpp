#pragma once

namespace velto::app {

// SIGTERM, SIGINT and SIGHUP end the event loop like Quit does, so that a session logout or
// a kill releases the hot key and the bus name in order instead of dying mid-turn.
void quitOnTerminationSignals();

}  // namespace velto::app
