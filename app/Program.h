#pragma once

#include <functional>
#include <memory>

class TApplication;
class TMainForm;

// The program entry on an application object that already exists: start screen, then the
// main window and the message loop. Whatever reaches it is shown in the error box; the
// result is 0 on every path.
int RunProgram(TApplication& app);

// Test seam: makes the main window in place of `std::make_unique<TMainForm>()`, so a test
// can have its construction fail. Unset in the program.
extern std::function<std::unique_ptr<TMainForm>()> CreateMainFormHook;
