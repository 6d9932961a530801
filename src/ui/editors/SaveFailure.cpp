/*
 * Turns a save's exception into one message that is both logged and returned.
 */
#include "SaveFailure.h"

#include "core/util/Error.h"
#include "core/util/Log.h"

QString reportSaveFailure(const std::exception &error)
{
    const QString message = QStringLiteral("Error saving file: ") + errorText(error);
    logLine(message);
    return message;
}
