#pragma once

// How failures travel, one way through the whole program:
// - A failure is thrown: a NimbrelError (or a type derived from it) whose message is meant for
//   people. No function yields an error text, an empty text for success, or false together with
//   a console line of its own.
// - Where no result is an ordinary outcome rather than a failure (nothing found, the user said
//   no, a file that is not text), the function yields std::optional (or bool) and its comment
//   says what nothing means. Such an outcome is no error and is not printed as one.
// - A failure is reported once, where it is handled: by the code that catches it and decides
//   what follows (a snack bar, a console line, an empty result). Code that passes a failure on
//   does not print it on the way, unless that line is an event of its own that the program
//   prints by design (a sync operation's "Error in " line).
// - Work off the UI thread (util/WorkerThread.h) throws in the awaiting task what the worker
//   threw.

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
