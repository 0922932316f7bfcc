#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

// The autosaved contents of one document: a package in the user's data
// folder that autosaves write instead of the user's own file, so that the
// file stays as the user last saved it until the user saves again.  Beside
// the package a small record names the file it belongs to; the record is
// locked for as long as its document is open, which lets a later launch tell
// what an instance left behind when it ended without closing its documents
// (a crash) from what the open documents of another instance are using.
// Owned by its document; main thread.
class VLAutosavedContents
{
public:
    VLAutosavedContents() = default;
    ~VLAutosavedContents();
    VLAutosavedContents(const VLAutosavedContents &) = delete;
    VLAutosavedContents &operator=(const VLAutosavedContents &) = delete;

    // "<user's data folder>/Autosave Information", private to the user;
    // empty when it cannot be made.
    static QString folder();

    // What an ended instance left behind, oldest first.  Each one found is
    // locked by `contents` from here on, so the same leftover is never
    // offered by two instances at once; letting `contents` go unlocks it and
    // keeps its files.  A record without its package is removed.
    struct Leftover
    {
        QString originalPath; // empty for a document that was never saved
        QString displayName;
        QDateTime date;
        std::shared_ptr<VLAutosavedContents> contents;
    };
    static QList<Leftover> claimLeftovers();

    // The package autosaves write to, made ready (record written and
    // locked) on first call for a document whose file is `originalPath`.
    // Empty when the folder cannot be used.
    QString prepare(const QString &originalPath, const QString &displayName);
    // The package, once prepared or adopted; empty otherwise.
    const QString &contentsPath() const { return m_contentsPath; }
    // Takes over a leftover claimed by `claimLeftovers` (a document reopened
    // from it): it is then the one this document autosaves to.
    void adopt(VLAutosavedContents &claimed);
    // Removes the package and its record (the document was saved, reverted
    // or closed): nothing is left to offer back.
    void discard();
    // Lets go of the lock and keeps the files, to be offered again later.
    void release();

private:
    QString m_contentsPath;
    QString m_recordPath;
    int m_lock = -1;
};
