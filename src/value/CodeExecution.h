// The one entry through which events, scripts and creation code run a code object.
#pragma once

// The execution switch: on at start, cleared by "-oldexec"; while it is off running a code
// object does nothing and reports success.
extern bool Code_ExecutionEnabled;
