#include "app/Program.h"

#include "app/FormStart.h"
#include "mainform/MainForm.h"
#include "platform/Application.h"
#include "platform/Exception.h"

#include <memory>

std::function<std::unique_ptr<TMainForm>()> CreateMainFormHook;

int RunProgram(TApplication& app)
{
    try {
        app.Initialize();
        app.SetTitle(QStringLiteral("Ostrelo"));

        int result = QDialog::Rejected;
        {
            // The start screen is gone before the main window exists.
            auto start = std::make_unique<TStart>();
            Start = start.get();
            result = start->exec();
            Start = nullptr;
        }

        // Only "Programm starten" opens the main window; the close box ends the program
        // before the settings file is read.
        if (result == QDialog::Accepted) {
            // A failed construction leaves MainForm null and skips the message loop.
            auto form = CreateMainFormHook ? CreateMainFormHook() : std::make_unique<TMainForm>();
            MainForm = form.get();
            form->show();
            app.Run();
            // The window saves its settings once, here, when it is destroyed.
            MainForm = nullptr;
            form.reset();
        }
    } catch (const Exception& e) {
        Start = nullptr;
        MainForm = nullptr;
        app.ShowException(e.Message());
    } catch (...) {
        Start = nullptr;
        MainForm = nullptr;
        // Whatever else arrives is shown as the program's own failure.
        try {
            throw Exception(QStringLiteral("Unbekannter Programmfehler."));
        } catch (const Exception& e) {
            app.ShowException(e.Message());
        }
    }
    return 0;
}
