#include "platform/Fonts.h"

#include <QStringList>
#include <mutex>

namespace {

// Left to itself, fontconfig answers a missing "Segoe UI" with whatever sans face it likes
// best (DejaVu Sans on a plain Debian desktop), up to 15 % wider than the face the forms
// were measured in, and captions are cut off. Measured at 12 pixels, "Gesamtblock
// verschieben (je Klick 1 mm):" is 220 pixels in Segoe UI (the form's own autosized
// label) and 223 in Roboto; Roboto also comes within 2 pixels of every other autosized
// label of the main window. Liberation Sans, which the program's dependencies always
// bring, is the next best.
void UseStandInFaces()
{
    static std::once_flag done;
    std::call_once(done, [] {
        QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                                   {QStringLiteral("Roboto"), QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"),
                                   {QStringLiteral("Roboto Medium"), QStringLiteral("Roboto"),
                                    QStringLiteral("Liberation Sans")});
    });
}

} // namespace

namespace platform {

QFont FormFont(const QString& family, int pixels, QFont::Weight weight)
{
    UseStandInFaces();
    QFont f(family);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace platform
