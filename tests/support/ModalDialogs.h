#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Answering the real modal dialogs in place of a person.

// Runs `show` (which shows a dialog modally) and lets `answer` act on the dialog once it
// is up. A dialog still open after ten seconds is rejected, so a test never hangs.
template <typename TDialog>
bool AnswerModal(const std::function<bool()>& show, const std::function<void(TDialog&)>& answer)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        if (!dialog || seen) return;
        seen = true;
        answer(*dialog);
    });
    poll.start(20);
    QTimer::singleShot(10000, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    const bool result = show();
    EXPECT_TRUE(seen) << "the dialog never came up";
    return result;
}

inline QAbstractButton* ButtonOfRole(QDialog& dialog, QDialogButtonBox::ButtonRole role)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    if (!box) return nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == role) return b;
    return nullptr;
}

// Clicks `opener`, which opens a second modal dialog over `over` (Qt's printer properties
// over its print dialog), and lets `answer` act on that one once it is up.
inline void AnswerNestedModal(QWidget& over, QAbstractButton& opener, const std::function<void(QDialog&)>& answer)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!shown || shown == &over || seen) return;
        seen = true;
        poll.stop();
        answer(*shown);
    });
    poll.start(20);
    opener.click();
    EXPECT_TRUE(seen) << "the second dialog never came up";
}
