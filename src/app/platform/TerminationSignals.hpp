#pragma once

namespace velto::app {

// SIGTERM, SIGINT and SIGHUP end the event loop like Quit does, so that a session logout or
// a kill releases the hot key and the bus name in order instead of dying mid-turn.
void quitOnTerminationSignals();

// Whether one of those signals has come since quitOnTerminationSignals(): for a wait outside
// the event loop, which no signal would end otherwise.
bool terminationSignalled();

}  // namespace velto::app
