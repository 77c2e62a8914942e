#pragma once

#include <QFont>
#include <QString>

namespace platform {

// A face of the forms with a character height in pixels, as the forms' sizes are pixels
// at 96 dpi. The forms were laid out for "Segoe UI" and "Segoe UI Semibold"; where those
// faces are not installed, the free face whose widths come closest stands in for them
// (Roboto, from Debian's fonts-roboto-unhinted), so that every caption fits the place it
// was given. A real Segoe UI, where installed, is still taken first.
QFont FormFont(const QString& family, int pixels, QFont::Weight weight = QFont::Normal);

} // namespace platform
