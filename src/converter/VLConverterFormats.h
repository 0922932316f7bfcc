#pragma once

#include "converter/VLConverterFailure.h"
#include "converter/VLImportedMap.h"

#include <QList>
#include <QString>

#include <functional>

// The formats the converter knows by their names in jobs, each with the
// reader that turns a file of it into an imported document and the writer
// that turns an imported document into a file of it, where this version has
// them.  A conversion is one format's reader followed by another's writer;
// a format known without a reader or writer is answered with
// "not supported" (status 3), so that the application can name it.
class VLConverterFormats
{
public:
    using Reader = std::function<bool(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)>;
    using Writer =
        std::function<bool(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)>;

    struct Format
    {
        QString typeName;    // the name in jobs: "FreeMind"
        QString displayName; // the name users know: "FreeMind"
        Reader reader;
        Writer writer;
    };

    static const QList<Format> &formats();
    // Null for a name no format has.
    static const Format *formatNamed(const QString &typeName);

    // The reader or writer for a conversion between the two names, or false
    // with an Unsupported failure saying which side this version lacks.
    static bool readerFor(const QString &typeName, Reader &reader, VLConverterFailure &failure);
    static bool writerFor(const QString &typeName, Writer &writer, VLConverterFailure &failure);

private:
    // The format of the name, when it has the side asked for (`reading`:
    // the reader, else the writer); else null with the failure.
    static const Format *formatWithSide(const QString &typeName, bool reading, VLConverterFailure &failure);
};
