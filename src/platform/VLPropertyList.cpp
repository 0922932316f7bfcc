/*
 * Converts between nested QVariants and property-list XML, streaming in both directions. Writing
 * picks the element from the variant's type id, reading picks the variant's type from the
 * element's name, and both recurse through containers. Devices and byte arrays share one path each
 * way: output goes through write, input through readDocument. No state outlives a call, and a
 * failure at any level ends the whole read.
 */
#include "platform/VLPropertyList.h"

#include <QBuffer>
#include <QDateTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Deeper nesting than this is refused rather than read on the stack.
constexpr int MaximumDepth = 64;

// The reader must stand on a start element. On success it is left on the matching end element,
// which lets the container loops go on to the next sibling. `out` may have been overwritten even
// on failure, so only the result counts.
bool readValueAt(QXmlStreamReader &r, QVariant &out, int depth)
{
    // The root is depth 0 and each container adds one: a value at depth 64 is still read, one at
    // 65 fails the whole read.
    if (depth > MaximumDepth)
        return false;
    // Copied, because r.name() is only a view into the reader and the name is tested again after
    // readElementText has moved on.
    const QString name = r.name().toString();
    if (name == u"dict") {
        QVariantMap map;
        // The loop ends at the closing tag and on broken XML alike; hasError below tells the two
        // apart.
        while (r.readNextStartElement()) {
            if (r.name() != u"key")
                return false;
            const QString key = r.readElementText();
            if (!r.readNextStartElement())
                return false;
            QVariant value;
            if (!readValueAt(r, value, depth + 1))
                return false;
            // A repeated key keeps its last value.
            map.insert(key, value);
        }
        out = map;
        return !r.hasError();
    }
    if (name == u"array") {
        QVariantList list;
        while (r.readNextStartElement()) {
            QVariant value;
            if (!readValueAt(r, value, depth + 1))
                return false;
            list.append(value);
        }
        out = list;
        return !r.hasError();
    }
    if (name == u"true" || name == u"false") {
        out = (name == u"true");
        // Moves to the end tag, where the enclosing loop expects the reader.
        r.skipCurrentElement();
        return !r.hasError();
    }
    // A child element inside a scalar makes readElementText raise an error.
    const QString text = r.readElementText();
    if (r.hasError())
        return false;
    bool ok = true;
    if (name == u"string") {
        out = text;
    } else if (name == u"integer") {
        // Signed is tried first, so -1 stays signed; 9223372036854775808 overflows that and is
        // kept as unsigned. Text such as "abc" fails both.
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (ok) {
            out = n;
        } else {
            const qulonglong u = text.trimmed().toULongLong(&ok);
            out = u;
        }
    } else if (name == u"real") {
        out = text.trimmed().toDouble(&ok);
    } else if (name == u"data") {
        out = QByteArray::fromBase64(text.toLatin1());
    } else if (name == u"date") {
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        ok = date.isValid();
        out = date;
    } else {
        ok = false;
    }
    return ok;
}

std::optional<QVariantMap> readDocument(QXmlStreamReader &r, QString *error)
{
    QVariant root;
    // Each step moves the reader or tests where it stands, so the order matters: plist first, then
    // its first child, which must be a dict.
    if (r.readNextStartElement() && r.name() == u"plist" && r.readNextStartElement() && r.name() == u"dict"
        && readValueAt(r, root, 0))
        return root.toMap();
    // Well-formed XML of another shape leaves no reader error, hence the general text.
    if (error)
        *error = r.hasError() ? r.errorString() : QStringLiteral("not a property list");
    return std::nullopt;
}

} // namespace

namespace VLPropertyList {

void writeValue(QXmlStreamWriter &w, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        w.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
        break;
    // Kept apart from the signed types so that values above the signed 64-bit maximum are not
    // written as negative.
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.toULongLong()));
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        // 17 significant digits bring any finite double back exactly; 0.1 is written as
        // 0.10000000000000001.
        w.writeTextElement(QStringLiteral("real"), QString::number(v.toDouble(), 'g', 17));
        break;
    case QMetaType::QByteArray:
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        w.writeTextElement(QStringLiteral("date"), v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant &item : v.toList())
            writeValue(w, item);
        w.writeEndElement();
        break;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = v.toMap(); // sorted keys keep the output stable
        w.writeStartElement(QStringLiteral("dict"));
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            w.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(w, it.value());
        }
        w.writeEndElement();
        break;
    }
    // An invalid variant lands here too and becomes an empty string, so it reads back as a string.
    default:
        w.writeTextElement(QStringLiteral("string"), v.toString());
        break;
    }
}

bool readValue(QXmlStreamReader &reader, QVariant &out)
{
    return readValueAt(reader, out, 0);
}

bool write(QIODevice &device, const QVariantMap &dictionary, Formatting formatting)
{
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(formatting == Formatting::Indented);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(w, dictionary);
    w.writeEndElement();
    w.writeEndDocument();
    return !w.hasError();
}

QByteArray data(const QVariantMap &dictionary, Formatting formatting)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer, dictionary, formatting))
        return {};
    return bytes;
}

std::optional<QVariantMap> read(QIODevice &device, QString *error)
{
    QXmlStreamReader r(&device);
    return readDocument(r, error);
}

std::optional<QVariantMap> fromData(const QByteArray &data, QString *error)
{
    QXmlStreamReader r(data);
    return readDocument(r, error);
}

} // namespace VLPropertyList
