// The main loop: one iteration of the frame.
#pragma once

// One iteration: pacing, the frame step, drawing and presenting, the pending room change.
void MainLoop_Frame();
