/*
 * Opens a shared library when a function is first asked for, and looks functions up by name.
 */
#include "LazyLibrary.h"

#include "Error.h"

LazyLibrary::LazyLibrary(const QString &name, int version) : _library(name, version) {}

QFunctionPointer LazyLibrary::_resolve(const char *name)
{
    const QMutexLocker locker(&_mutex);
    // Checked under the lock, so one thread loads at a time; a failed load is tried again on the
    // next call.
    if (!_library.isLoaded() && !_library.load())
        throw NimbrelError(QStringLiteral("Cannot load %1: %2").arg(_library.fileName(), _library.errorString()));
    const QFunctionPointer function = _library.resolve(name);
    if (!function)
        throw NimbrelError(QStringLiteral("Cannot find %1 in %2").arg(QString::fromLatin1(name), _library.fileName()));
    return function;
}
