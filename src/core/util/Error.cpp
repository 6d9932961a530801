/*
 * Turns caught exceptions into text for people.
 */
#include "Error.h"

QString errorText(const std::exception &error)
{
    // The stored QString is returned as it is, without a detour through what().
    if (auto *own = dynamic_cast<const NimbrelError *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

QString exceptionText(const std::exception &error)
{
    return QStringLiteral("Exception: ") + errorText(error);
}
