/*
 * Writes a tree of QVariant values as bytes and reads it back, refusing damaged data with a
 * reason. An archive is a magic word, a version and one value; a value is a tag byte followed by
 * its content, and containers store a count before their items. writeValue and Reader must agree
 * on every tag and size. Both walk nested containers with a stack of their own. Reader keeps the
 * first error, which unarchiveObjectWithData passes to the caller.
 */
#include "platform/VLArchiver.h"

#include "platform/VLLogger.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>

#include <limits>
#include <optional>
#include <vector>

VL_LOGGER(VLArchiver)

namespace VLArchiver {

namespace {

// These numbers are stored in archives, so existing ones must not change. A new kind needs a
// number of its own and a case both in writeValue and in the reading code.
enum Tag : quint8 {
    NullTag = 0,
    DictionaryTag = 1,
    ArrayTag = 2,
    StringTag = 3,
    DataTag = 4,
    IntegerTag = 5,
    UnsignedTag = 6,
    RealTag = 7,
    BooleanTag = 8,
    DateTag = 9,
};

// Fixed, and set on both streams, so that a newer Qt does not change the bytes.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

void writeBytes(QDataStream &out, const QByteArray &bytes)
{
    // A 32-bit length, then the bytes: "hi" takes 4 + 2 bytes. Unlike QDataStream's own form for
    // byte arrays, this makes no difference between null and empty, so a null array comes back
    // empty.
    out << quint32(bytes.size());
    out.writeRawData(bytes.constData(), int(bytes.size()));
}

void writeString(QDataStream &out, const QString &string)
{
    // The length written counts UTF-8 bytes, not characters: "é" counts as 2.
    writeBytes(out, string.toUtf8());
}

// One value's tag and, for a dictionary or an array, its count; the items
// follow in order.  Written from a list of pending items rather than by
// recursion, so that the deepest copied branch cannot exhaust the stack.
void writeValue(QDataStream &out, const QVariant &root)
{
    struct Pending
    {
        // Set only for members of a dictionary, whose key is written just before the value's tag.
        std::optional<QString> key;
        QVariant value;
    };
    std::vector<Pending> pending{{std::nullopt, root}};
    while (!pending.empty()) {
        // Moved out before the pop, since the pushes below may reallocate the vector.
        const Pending item = std::move(pending.back());
        pending.pop_back();
        if (item.key)
            writeString(out, *item.key);
        const QVariant &value = item.value;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            out << quint8(NullTag);
            break;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            out << quint8(DictionaryTag) << quint32(map.size());
            // Pushed from last to first, so they are popped in order: for keys "a" and "b", "a"
            // ends on top and is written first. A nested container's items land above its
            // remaining siblings and are therefore written right after its count, as the reader
            // expects.
            for (auto it = map.constEnd(); it != map.constBegin();) {
                --it;
                pending.push_back({it.key(), it.value()});
            }
            break;
        }
        case QMetaType::QVariantList:
        // A string list is stored as an ordinary array and comes back as a QVariantList of
        // strings.
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            out << quint8(ArrayTag) << quint32(list.size());
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                pending.push_back({std::nullopt, list.at(i)});
            break;
        }
        case QMetaType::QString:
            out << quint8(StringTag);
            writeString(out, value.toString());
            break;
        case QMetaType::QByteArray:
            out << quint8(DataTag);
            writeBytes(out, value.toByteArray());
            break;
        case QMetaType::Bool:
            out << quint8(BooleanTag) << quint8(value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
            // All signed types are widened to 64 bits, so the original width is not recorded.
            out << quint8(IntegerTag) << qint64(value.toLongLong());
            break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
            out << quint8(UnsignedTag) << quint64(value.toULongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // A float is stored as a double and comes back as one.
            out << quint8(RealTag) << value.toDouble();
            break;
        case QMetaType::QDateTime:
            // Only the instant is stored, in milliseconds; the time zone is lost.
            out << quint8(DateTag) << qint64(value.toDateTime().toMSecsSinceEpoch());
            break;
        // Types without a tag are stored as whatever text QVariant makes of them and come back as
        // strings.
        default:
            VLLogWarn(
                QStringLiteral("Archiving a value of type %1 as its text").arg(QString::fromLatin1(value.typeName())));
            out << quint8(StringTag);
            writeString(out, value.toString());
            break;
        }
    }
}

// Reads from a stream over the whole archive; every read is checked
// against the bytes that are left before anything is allocated.
class Reader
{
public:
    // The buffer refers to the caller's bytes without copying them, so the data must outlive the
    // reader. QBuffer wants a mutable pointer, but it is opened for reading only.
    explicit Reader(const QByteArray &data) : m_buffer(const_cast<QByteArray *>(&data)), m_size(data.size())
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_in.setDevice(&m_buffer);
        m_in.setVersion(kStreamVersion);
    }

    qint64 remaining() const { return m_size - m_buffer.pos(); }
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    QDataStream &stream() { return m_in; }

    bool fail(const QString &reason)
    {
        // The first reason is kept, being closest to the cause. Returning false lets callers write
        // "return fail(...)".
        if (m_error.isEmpty())
            m_error = reason;
        return false;
    }

    template <typename T>
    bool read(T &value)
    {
        // Holds only for types that take sizeof(T) bytes in the stream, as the fixed-width
        // integers and double do here.
        if (remaining() < qint64(sizeof(T)))
            return fail(QStringLiteral("The archive is cut short"));
        m_in >> value;
        return m_in.status() == QDataStream::Ok || fail(QStringLiteral("The archive is cut short"));
    }

    bool readBytes(QByteArray &bytes)
    {
        quint32 length = 0;
        if (!read(length))
            return false;
        // Checked before the resize, so a damaged length of 4 billion in a short archive is
        // refused without allocating that much.
        if (qint64(length) > remaining())
            return fail(QStringLiteral("A length of %1 bytes runs past the end of the archive").arg(length));
        bytes.resize(qsizetype(length));
        if (length && m_in.readRawData(bytes.data(), int(length)) != int(length))
            return fail(QStringLiteral("The archive is cut short"));
        return true;
    }

    bool readString(QString &string)
    {
        QByteArray bytes;
        if (!readBytes(bytes))
            return false;
        QStringDecoder decoder(QStringDecoder::Utf8);
        string = decoder.decode(bytes);
        // The decoder replaces invalid bytes and carries on; without this test damaged text would
        // be accepted in altered form.
        return !decoder.hasError() || fail(QStringLiteral("A text of the archive is no UTF-8"));
    }

    // A count of items each taking at least `leastSize` bytes.
    bool readCount(quint32 &count, qint64 leastSize)
    {
        if (!read(count))
            return false;
        // Multiplied in 64 bits, where the largest count times 5 cannot overflow. A count of 1000
        // dictionary members with 10 bytes left needs 5000 and is refused.
        if (qint64(count) * leastSize > remaining())
            return fail(QStringLiteral("A count of %1 items runs past the end of the archive").arg(count));
        return true;
    }

    // The whole value, its dictionaries and arrays read from a stack of
    // open containers rather than by recursion.
    bool readValue(QVariant &result)
    {
        struct Open
        {
            bool dictionary = false;
            // Items still to be read; an entry on the stack has at least one.
            quint32 left = 0;
            QVariantMap map;
            QVariantList list;
            QString key;
        };
        std::vector<Open> open;
        for (;;) {
            // Each member of a dictionary begins with its key. The key waits in the open container
            // until its value is complete, even if that value is a whole nested tree.
            if (!open.empty() && open.back().dictionary && !readString(open.back().key))
                return false;
            quint8 tag = 0;
            if (!read(tag))
                return false;
            QVariant value;
            if (tag == DictionaryTag || tag == ArrayTag) {
                // The stack size is the current depth, so the limit is tested before another
                // container, even an empty one, is accepted.
                if (int(open.size()) >= MaximumDepth)
                    return fail(QStringLiteral("The archive nests deeper than %1 levels").arg(MaximumDepth));
                const bool dictionary = tag == DictionaryTag;
                quint32 count = 0;
                // A key is at least its length; a value at least its tag.
                if (!readCount(count, dictionary ? 5 : 1))
                    return false;
                // An empty container is complete at once. Opened like the others, it would take
                // the next value as its own and its count would wrap below zero.
                if (count > 0) {
                    open.push_back(Open{dictionary, count, {}, {}, {}});
                    if (!dictionary)
                        open.back().list.reserve(qsizetype(count));
                    continue;
                }
                value = dictionary ? QVariant(QVariantMap()) : QVariant(QVariantList());
            } else if (!readScalar(tag, value)) {
                return false;
            }
            // The value goes into its container; a container that is full
            // is itself the value for the one around it.
            for (;;) {
                // For [[7]], 7 fills the inner array, which becomes the value and fills the outer
                // one, which becomes the result once the stack is empty. With items still missing,
                // the loop stops and the next one is read.
                if (open.empty()) {
                    result = std::move(value);
                    return true;
                }
                Open &top = open.back();
                // When a key occurs twice, the later value replaces the earlier.
                if (top.dictionary)
                    top.map.insert(top.key, value);
                else
                    top.list.append(value);
                if (--top.left > 0)
                    break;
                // The contents are moved out before the pop, which destroys what `top` refers to.
                value = top.dictionary ? QVariant(std::move(top.map)) : QVariant(std::move(top.list));
                open.pop_back();
            }
        }
    }

    bool readScalar(quint8 tag, QVariant &value)
    {
        switch (tag) {
        case NullTag:
            value = QVariant();
            return true;
        case StringTag: {
            QString string;
            if (!readString(string))
                return false;
            value = string;
            return true;
        }
        case DataTag: {
            QByteArray bytes;
            if (!readBytes(bytes))
                return false;
            value = bytes;
            return true;
        }
        // The original type is not restored: a qlonglong of 7 comes back as an int, while
        // 3000000000 stays a qlonglong.
        case IntegerTag: {
            qint64 number = 0;
            if (!read(number))
                return false;
            // What fits an int comes back as one, as it was most likely written.
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
                value = int(number);
            else
                value = qlonglong(number);
            return true;
        }
        case UnsignedTag: {
            quint64 number = 0;
            if (!read(number))
                return false;
            // Unsigned numbers are not narrowed: a uint comes back as a qulonglong.
            value = qulonglong(number);
            return true;
        }
        case RealTag: {
            double number = 0;
            if (!read(number))
                return false;
            value = number;
            return true;
        }
        case BooleanTag: {
            quint8 flag = 0;
            if (!read(flag))
                return false;
            if (flag > 1)
                return fail(QStringLiteral("A boolean of the archive is neither 0 nor 1"));
            value = flag == 1;
            return true;
        }
        case DateTag: {
            qint64 milliseconds = 0;
            if (!read(milliseconds))
                return false;
            // The same instant as was written, expressed in UTC whatever the zone was before.
            value = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
            return true;
        }
        default:
            return fail(QStringLiteral("The archive holds a value of unknown kind %1").arg(tag));
        }
    }

private:
    // Declared before the stream that reads from it, so it is destroyed after the stream.
    QBuffer m_buffer;
    qint64 m_size;
    QDataStream m_in;
    QString m_error;
};

} // namespace

QByteArray archivedDataWithRootObject(const QVariant &rootObject)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // The declared types of the two constants set how many bytes are written; they must match the
    // quint32 and quint16 read back in unarchiveObjectWithData.
    out << MagicWord << Version;
    writeValue(out, rootObject);
    return data;
}

std::optional<QVariant> unarchiveObjectWithData(const QByteArray &data, QString *error)
{
    // `error` may be null, and it is written only when the archive is refused.
    const auto refuse = [error](const QString &reason) -> std::optional<QVariant> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (data.size() > MaximumArchiveSize)
        return refuse(QStringLiteral("The archive of %1 bytes is larger than the %2 bytes read")
                          .arg(data.size())
                          .arg(MaximumArchiveSize));
    Reader reader(data);
    quint32 magic = 0;
    quint16 version = 0;
    if (!reader.read(magic) || magic != MagicWord)
        return refuse(QStringLiteral("The data is no archive of this program"));
    // Only the exact version is read; older and newer archives are both refused.
    if (!reader.read(version) || version != Version)
        return refuse(QStringLiteral("The archive has version %1, not %2").arg(version).arg(Version));
    QVariant value;
    if (!reader.readValue(value))
        return refuse(reader.error());
    // The value must end exactly where the data ends, so an archive with extra bytes is refused
    // rather than read in part.
    if (reader.remaining() != 0)
        return refuse(QStringLiteral("%1 bytes follow the archived value").arg(reader.remaining()));
    // An archived null comes back as an optional holding an invalid QVariant, distinct from the
    // empty optional of a failure.
    return value;
}

} // namespace VLArchiver
