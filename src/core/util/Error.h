#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program: a failure that carries a message meant for people.
class NimbrelError : public std::runtime_error {
public:
    explicit NimbrelError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// The text of any caught exception, for console lines and snack bars.
QString errorText(const std::exception &error);
// "Exception: " followed by the message, as failures are shown to users.
QString exceptionText(const std::exception &error);
