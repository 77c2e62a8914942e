#pragma once

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>

class QTranslator;

// The application object: title, icon, the message loop, and the last stop for an
// exception that an event handler lets escape. Qt must never see an exception cross its
// event loop, so notify() catches everything and shows it the way ShowException does.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Names the application, sets the envelope icon on every window and lets Qt's own
    // dialogs speak the user's language.
    void Initialize();
    // Installs Qt's translation for the locale's language from Qt's translations folder, in
    // place of one installed before. False when there is none: Qt's texts stay English.
    bool LoadQtTranslation(const QLocale& locale);
    static QIcon ApplicationIcon();
    void SetTitle(const QString& title);
    QString Title() const { return FTitle; }
    int Run();

    // Shows a message in the standard error box, captioned with the title.
    void ShowException(const QString& message);

    bool notify(QObject* receiver, QEvent* event) override;

    // Test hook: replaces the error box.
    static std::function<void(const QString& caption, const QString& message)> ShowExceptionHook;

private:
    QString FTitle = QStringLiteral("Ostrelo");
    std::unique_ptr<QTranslator> FQtTranslation;
};
