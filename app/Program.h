#pragma once

// The program entry: start screen, then the main window and the message loop.
// Returns 0 on every path.
int RunProgram(int& argc, char** argv);
