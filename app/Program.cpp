#include "app/Program.h"

#include "app/FormStart.h"
#include "mainform/MainForm.h"
#include "platform/Application.h"
#include "platform/Exception.h"

#include <memory>

int RunProgram(int& argc, char** argv)
{
    TApplication app(argc, argv);
    try {
        app.Initialize();
        app.SetTitle(QStringLiteral("Ostrelo"));
        int result = 0;
        {
            auto start = std::make_unique<TStart>();
            Start = start.get();
            result = start->exec();
            Start = nullptr;
        }
        if (result == QDialog::Accepted) {
            auto form = std::make_unique<TMainForm>();
            MainForm = form.get();
            form->show();
            app.Run();
            MainForm = nullptr;
        }
    } catch (const Exception& e) {
        MainForm = nullptr;
        app.ShowException(e.Message());
    } catch (...) {
        MainForm = nullptr;
        try {
            throw Exception(QStringLiteral("Unbekannter Programmfehler."));
        } catch (const Exception& e) {
            app.ShowException(e.Message());
        }
    }
    return 0;
}
