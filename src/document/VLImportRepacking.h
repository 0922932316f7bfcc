#pragma once

#include <QString>
#include <QStringList>

class VLError;

// What two foreign formats need before the converter can read them: a
// MindNode document (a package folder or a zip of one) and an OmniOutliner 3
// package (the same, with a `contents.xml` that may be gzip-compressed)
// reach it as one zip file.  Archives are unpacked only through VLFileIO's
// checks, copies never follow symbolic links, and everything is made in
// private scratch folders (0700, files 0600); the user's file is only read.
class VLImportRepacking
{
public:
    // The file to give the converter, or empty with the error set (when one
    // is given).  What was made is appended to `scratch`, which the caller
    // removes when the import is over, on every path.
    static QString repackMindNode(const QString &path, QStringList &scratch, VLError *error);
    static QString repackOmniOutliner3(const QString &path, QStringList &scratch, VLError *error);

    // Inflates a gzip file in place (written atomically); members that
    // follow one another are joined, as gunzip does.  The output is bounded
    // by the archive limits.  False with zlib's status in `status` (or
    // Z_BUF_ERROR past the bound) and its message in `message`; `written`
    // false when the inflated text could not be written.
    static bool gunzipInPlace(const QString &path, int &status, QString &message, bool &written);
    // The file starts with the gzip magic number.
    static bool isGzipFile(const QString &path);

    // Removes scratch folders and files.
    static void removeScratch(const QStringList &scratch);
};
