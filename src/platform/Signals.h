// Termination requests: SIGTERM and SIGINT become a flag that the main thread looks at, so that
// the program ends through its normal shut-down instead of dying in the middle of a step.
#pragma once

// Installs the handlers for SIGTERM and SIGINT and tells SDL to install none of its own (SDL's
// would only queue a quit event that nothing reads while a box or a wait holds the main thread).
// Call it before SDL starts anything; calling it again changes nothing.
//
// The first request sets the flag below. A second request that arrives while the first is still
// being carried out takes the signal's usual effect and ends the process at once: the shut-down
// is then stuck (a script that never ends), and the sender has asked twice.
void Signals_Install();

// Whether a termination request has arrived.
bool Signals_TerminationRequested();

// Forgets a request that has been dealt with (tests, between their cases).
void Signals_ClearTerminationRequest();

// A descriptor that becomes readable when a termination request arrives and stays readable
// until the request is forgotten: a wait that polls it ends as soon as the request comes, on
// whichever thread the signal was delivered. -1 before Signals_Install.
int Signals_WakeDescriptor();
