#pragma once

#include <QString>
#include <exception>
#include <string>

// The program's own failure: a German sentence for the user. Every command handler
// catches this type (and only this type) and shows its message.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};
