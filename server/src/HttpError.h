#pragma once

#include <QString>

#include <stdexcept>

// A refusal of a request: the HTTP status and a message for the reply body.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const QString &message)
        : std::runtime_error(message.toStdString()), _status(status), _message(message) {}
    int status() const { return _status; }
    QString message() const { return _message; }

private:
    int _status;
    QString _message;
};
