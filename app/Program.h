#pragma once

class TApplication;

// The program entry on an application object that already exists: start screen, then the
// main window and the message loop. Whatever reaches it is shown in the error box; the
// result is 0 on every path.
int RunProgram(TApplication& app);
