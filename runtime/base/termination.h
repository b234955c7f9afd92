// Hangup, terminate and interrupt end an interactive run as Esc would: the
// signal only marks that the run must end, and the next wait for a key
// unwinds it (files closed, terminal restored, nothing of an unfinished
// walkout written). A hangup that was ignored when the program started (a
// program run with nohup) stays ignored; the terminal's end of input then
// ends the run instead.
#pragma once

namespace orv {

void catch_termination_signals();
// The signal that asked the run to end, or 0.
int termination_signal();

}  // namespace orv
