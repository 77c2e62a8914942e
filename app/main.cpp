#include "app/Program.h"
#include "platform/Application.h"

int main(int argc, char** argv)
{
    // The program reads no command-line options; Qt sees them only for its own.
    TApplication app(argc, argv);
    return RunProgram(app);
}
