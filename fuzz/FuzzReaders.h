#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

// The readers of outside data, each run over arbitrary bytes the way the program meets them.
// Shared by the libFuzzer programs and by the regression test that replays what they found.
// A reader returns normally when the bytes were read or refused with a clean error; a broken
// promise (a value that does not survive being written and read again, a split body read
// differently) throws std::logic_error, and a crash or hang is the fault itself.
namespace FuzzReaders {

struct Reader {
    QString name; // also the name of its corpus folder
    void (*read)(QByteArrayView bytes);
};

const QList<Reader> &all();
// The reader of that name; throws std::invalid_argument for an unknown name.
const Reader &byName(const QString &name);

} // namespace FuzzReaders
