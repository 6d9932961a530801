#pragma once

#include <QString>

// The texts left in the "Add new Note" field of note streams, kept from one opening of a stream
// to the next: a small JSON object in the application's ".config" folder mapping each stream's
// path to its draft. It is not config.json, whose keys are a shared format. The file is read
// afresh at every use and written atomically; a file that cannot be read is set aside (kept
// for the user, never written over) and the drafts start empty.
class NoteDrafts {
public:
    explicit NoteDrafts(const QString &file) : _file(file) {}
    // Where the drafts live for an application folder.
    static QString fileIn(const QString &appFolder);

    QString file() const { return _file; }
    // The draft of a stream; empty when it has none.
    QString draft(const QString &streamPath) const;
    // Keeps the draft of a stream; an empty text forgets it. Throws NimbrelError when the file
    // cannot be written, or cannot be read and cannot be set aside.
    void setDraft(const QString &streamPath, const QString &text) const;

private:
    QString _file;
};
