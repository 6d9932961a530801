#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

#include <memory>

// SHA-256 of file contents, the identity of a file's version on both sides of a sync: a file's
// version is the lower-case hex text of this digest. OpenSSL's digest is used for its speed
// (it uses the CPU's SHA instructions); the library opens on first use.
class ContentHash {
public:
    ContentHash();
    ~ContentHash();
    ContentHash(ContentHash &&) noexcept;
    ContentHash &operator=(ContentHash &&) noexcept;

    void add(QByteArrayView bytes);
    // The lower-case hex digest of everything added; the hash starts afresh afterwards.
    QString finish();

    // The digest of some bytes.
    static QString of(QByteArrayView bytes);
    // The digest of a file's contents, read in large blocks. Throws NimbrelError when it cannot
    // be read.
    static QString ofFile(const QString &path);
    // The digest of what is left to read of an open device, which is then at its end. Throws
    // NimbrelError naming name when it cannot be read.
    static QString ofDevice(QIODevice &device, const QString &name);
    // Whether text looks like a digest this class makes (64 lower-case hex digits).
    static bool isDigest(const QString &text);

private:
    struct Context;
    std::unique_ptr<Context> _context;
};
