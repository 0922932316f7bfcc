/*
 * Defines the known print options and moves them between a job's map, the document and the user's
 * defaults. The Keys table drives it: its names decide what is stored, previewed and restored, and
 * its kinds decide what sanitized accepts. Saving strips a map to the known keys and, for the
 * document, encodes it as a property list; reading decodes it and passes the options through
 * sanitized. The page set-up travels separately through pageInfo and applyPageInfo, which does its
 * own range checks. Absent keys are normal, so the typed readers such as pagesWide and font supply
 * fallbacks.
 */
#include "output/VLPrintSettings.h"

#include "model/VLDDocument.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "platform/VLUserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <algorithm>

VL_LOGGER(VLPrintSettings)

namespace VLPrintSettings {

namespace {

// The form a stored value must have; checked() holds the test for each kind.
enum class Kind { Integer, Flag, Text, Data, Items };

// One row of the table below. A key without a row is dropped on saving and on loading, so a new
// option needs one here to survive.
struct KeyKind
{
    const char *key;
    Kind kind;
};

// Every option of a print job, in the order of the options tab.
constexpr KeyKind Keys[] = {
    {"whatToPrint", Kind::Integer},
    {"pagesWide", Kind::Integer},
    {"pagesHigh", Kind::Integer},
    {"printMapBackground", Kind::Flag},
    {"printCropMarks", Kind::Flag},
    {"printBorder", Kind::Flag},
    {"borderColor", Kind::Text},
    {"hideTopicText", Kind::Flag},
    {"outlineAlternatingBackgroundColors", Kind::Flag},
    {"outlineIncludeTopicNotes", Kind::Flag},
    {"headerOnEachPageOption", Kind::Integer},
    {"headerFont", Kind::Text},
    {"headerImage", Kind::Data},
    {"headerImagePosition", Kind::Integer},
    {"footerOnEachPageOption", Kind::Integer},
    {"footerFont", Kind::Text},
    {"footerImage", Kind::Data},
    {"footerImagePosition", Kind::Integer},
    {"headerLeftValue", Kind::Items},
    {"headerCenterValue", Kind::Items},
    {"headerRightValue", Kind::Items},
    {"footerLeftValue", Kind::Items},
    {"footerCenterValue", Kind::Items},
    {"footerRightValue", Kind::Items},
    {"includeTaskFilter", Kind::Flag},
    {"slidesSelectionOption", Kind::Integer},
    {"slidesToPrintString", Kind::Text},
    {"includeIntroSlides", Kind::Flag},
    {"includeLinesForNotes", Kind::Flag},
    {"slidesPerPage", Kind::Integer},
    {"updatePreviewValue", Kind::Integer},
};

const QString DefaultsKey = QStringLiteral("VLDefaultPrintSettings");

// Looks at the stored type rather than at convertibility, so a bool, a double or the text "3" is
// refused although QVariant could turn it into a number.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Returns the value in the form the readers expect, or nothing if it must be dropped. Integers out
// of range are clamped, whereas a wrong type or an unusable image is refused.
std::optional<QVariant> checked(const QString &key, Kind kind, const QVariant &value)
{
    switch (kind) {
    case Kind::Integer:
        if (!isInteger(value))
            return std::nullopt;
        // A stored 0 becomes 1 and 200 becomes 50.
        if (key == QLatin1String("pagesWide") || key == QLatin1String("pagesHigh"))
            return QVariant(int(std::clamp<qlonglong>(value.toLongLong(), 1, 50)));
        // Clamped while still 64 bits wide, so 5000000000 becomes 1000000 instead of wrapping when
        // narrowed to int.
        return QVariant(int(std::clamp<qlonglong>(value.toLongLong(), -1000000, 1000000)));
    case Kind::Flag:
        if (value.typeId() != QMetaType::Bool)
            return std::nullopt;
        return value;
    case Kind::Text:
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value;
    case Kind::Data: {
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        const QByteArray data = value.toByteArray();
        // Tested first, so oversized data never reaches the image reader.
        if (data.size() > MaximumImageBytes)
            return std::nullopt;
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer);
        // Asks for the dimensions without decoding the picture here, since a small file can
        // declare a huge one. Data whose size the reader can't tell, empty data included, is
        // dropped too.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > MaximumImageSide || size.height() > MaximumImageSide)
            return std::nullopt;
        return value;
    }
    case Kind::Items: {
        // Both list forms are accepted and come out as a QStringList. A single entry that isn't
        // text drops the whole key rather than just that entry.
        if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
            return std::nullopt;
        QStringList items;
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            items << item.toString();
        }
        return QVariant(items);
    }
    }
    return std::nullopt;
}

// Only the lower end is corrected: -3 gives 1 but 80 stays 80, as the upper limit is applied in
// checked().
int gridCount(const QVariantMap &settings, const char *key)
{
    const int count = settings.value(QLatin1String(key)).toInt();
    return count <= 0 ? 1 : count;
}

} // namespace

// Built from the table on the first call and kept, so the order is the table's.
const QStringList &keyPathsForValuesAffectingPreview()
{
    static const QStringList keys = [] {
        QStringList all;
        for (const KeyKind &entry : Keys)
            all << QLatin1String(entry.key);
        return all;
    }();
    return keys;
}

const QStringList &headerFooterKeys()
{
    static const QStringList keys{QStringLiteral("headerLeftValue"),   QStringLiteral("headerCenterValue"),
                                  QStringLiteral("headerRightValue"),  QStringLiteral("footerLeftValue"),
                                  QStringLiteral("footerCenterValue"), QStringLiteral("footerRightValue")};
    return keys;
}

// Filters by name only; types and ranges are checked when the copy is read back.
QVariantMap strippedSettingsDictionary(const QVariantMap &settings)
{
    QVariantMap stripped;
    for (const QString &key : keyPathsForValuesAffectingPreview()) {
        if (settings.contains(key))
            stripped.insert(key, settings.value(key));
    }
    return stripped;
}

// Walks the known keys rather than the stored ones, so unknown entries vanish without a log line.
// A bad value costs only its own key, which is then absent and falls to the readers' fallbacks.
QVariantMap sanitized(const QVariantMap &stored)
{
    QVariantMap safe;
    for (const KeyKind &entry : Keys) {
        const QString key = QLatin1String(entry.key);
        if (!stored.contains(key))
            continue;
        if (const std::optional<QVariant> value = checked(key, entry.kind, stored.value(key)))
            safe.insert(key, *value);
        else
            VLLogWarn(QStringLiteral("Ignoring the stored print setting %1: not a usable value").arg(key));
    }
    return safe;
}

// Tests for presence, not for truth, so a stored false or 0 is kept. Keys not listed here stay
// absent.
void applyDefaults(QVariantMap &settings)
{
    const auto setAbsent = [&settings](const char *key, const QVariant &value) {
        if (!settings.contains(QLatin1String(key)))
            settings.insert(QLatin1String(key), value);
    };
    setAbsent("pagesWide", 1);
    setAbsent("pagesHigh", 1);
    setAbsent("includeTaskFilter", true);
    setAbsent("slidesSelectionOption", 0);
    setAbsent("includeIntroSlides", true);
    setAbsent("includeLinesForNotes", true);
    setAbsent("slidesPerPage", 3);
    setAbsent("printBorder", true);
    // Plain black: the attribute text of a fixed opaque black.
    setAbsent("borderColor", QStringLiteral("#FF000000"));
    setAbsent("headerFont", fontText(QApplication::font()));
    setAbsent("footerFont", fontText(QApplication::font()));
}

int pagesWide(const QVariantMap &settings)
{
    return gridCount(settings, "pagesWide");
}

int pagesHigh(const QVariantMap &settings)
{
    return gridCount(settings, "pagesHigh");
}

QFont font(const QVariantMap &settings, const QString &key)
{
    QFont font = QApplication::font();
    const QString text = settings.value(key).toString();
    // Text that doesn't parse gives a fresh application font, not the one the failed parse was
    // working on.
    if (!text.isEmpty() && !font.fromString(text))
        return QApplication::font();
    return font;
}

QString fontText(const QFont &font)
{
    return font.toString();
}

QString fontDescription(const QFont &font)
{
    // No decimals are shown, so 11.7 points reads as 12.
    return QStringLiteral("%1 %2").arg(font.family()).arg(font.pointSizeF(), 0, 'f', 0);
}

// Bytes that can't be decoded leave the image null, just as an absent key does, so callers need
// only test isNull().
QImage image(const QVariantMap &settings, const QString &key)
{
    const QByteArray data = settings.value(key).toByteArray();
    if (data.isEmpty())
        return QImage();
    QImage image;
    image.loadFromData(data);
    return image;
}

QByteArray imageData(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The paper size is the one before rotation: A4 landscape is kept as 595 by 842 with orientation
// 1, not with its sides swapped. applyPageInfo relies on this when it sets size and orientation
// separately.
QVariantMap pageInfo(const QPrinter &printer)
{
    const QPageLayout layout = printer.pageLayout();
    const QSizeF paper = layout.pageSize().size(QPageSize::Point);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    return QVariantMap{
        {QStringLiteral("paperName"), layout.pageSize().key()},
        {QStringLiteral("paperWidth"), paper.width()},
        {QStringLiteral("paperHeight"), paper.height()},
        {QStringLiteral("orientation"), layout.orientation() == QPageLayout::Landscape ? 1 : 0},
        {QStringLiteral("leftMargin"), margins.left()},
        {QStringLiteral("topMargin"), margins.top()},
        {QStringLiteral("rightMargin"), margins.right()},
        {QStringLiteral("bottomMargin"), margins.bottom()},
    };
}

void applyPageInfo(QPrinter &printer, const QVariantMap &info)
{
    const auto number = [&info](const char *key, double low, double high) -> std::optional<double> {
        const QVariant value = info.value(QLatin1String(key));
        bool ok = false;
        const double n = value.toDouble(&ok);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused as
        // well.
        if (!ok || !(n >= low && n <= high))
            return std::nullopt;
        return n;
    };
    const std::optional<double> width = number("paperWidth", 10, 14400);
    const std::optional<double> height = number("paperHeight", 10, 14400);
    // Needs both sides, as one alone describes no paper. The fuzzy match turns 595 by 842 back
    // into A4 instead of a custom size.
    if (width && height)
        printer.setPageSize(QPageSize(QSizeF(*width, *height), QPageSize::Point, QString(), QPageSize::FuzzyMatch));
    if (const std::optional<double> orientation = number("orientation", 0, 1))
        printer.setPageOrientation(*orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    const std::optional<double> left = number("leftMargin", 0, 7200), top = number("topMargin", 0, 7200),
                                right = number("rightMargin", 0, 7200), bottom = number("bottomMargin", 0, 7200);
    // Margins are set all four or not at all, and last, because the printer checks them against
    // the paper and orientation in force at that moment.
    if (left && top && right && bottom)
        printer.setPageMargins(QMarginsF(*left, *top, *right, *bottom), QPageLayout::Point);
}

void savePrintSettings(VLDDocument *document, const QPrinter &printer, const QVariantMap &settings)
{
    if (!document)
        return;
    document->setPrintInfoData(VLPropertyList::data(pageInfo(printer)));
    document->setPrintInfoSettings(VLPropertyList::data(strippedSettingsDictionary(settings)));
}

// Only tells that something is stored; storedPageInfo may still fail to decode it.
bool hasStoredPageInfo(const VLDDocument *document)
{
    return document && !document->printInfoData().isEmpty();
}

// The entries are returned unchecked, since applyPageInfo tests each number before using it.
std::optional<QVariantMap> storedPageInfo(const VLDDocument *document)
{
    if (!hasStoredPageInfo(document))
        return std::nullopt;
    QString error;
    std::optional<QVariantMap> info = VLPropertyList::fromData(document->printInfoData(), &error);
    if (!info)
        VLLogWarn(QStringLiteral("Ignoring the document's stored page set-up: %1").arg(error));
    return info;
}

// Nothing stored and damaged data both give an empty map; only the log tells them apart.
QVariantMap storedSettings(const VLDDocument *document)
{
    if (!document || document->printInfoSettings().isEmpty())
        return QVariantMap();
    QString error;
    const std::optional<QVariantMap> stored = VLPropertyList::fromData(document->printInfoSettings(), &error);
    if (!stored) {
        VLLogWarn(QStringLiteral("Ignoring the document's stored print settings: %1").arg(error));
        return QVariantMap();
    }
    return sanitized(*stored);
}

void saveAsDefaultPrintSettings(const QVariantMap &settings)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(strippedSettingsDictionary(settings), DefaultsKey);
}

std::optional<QVariantMap> defaultPrintSettings()
{
    const QVariant value = VLUserDefaults::standardUserDefaults().objectForKey(DefaultsKey);
    // Anything but a map counts as having no defaults, which differs from an empty map: passed to
    // loadDefaults, that one would clear the options.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return sanitized(value.toMap());
}

// Removing the missing keys keeps the job's earlier choices from mixing with the defaults: if
// pagesWide was 3 and the defaults lack it, it goes, and pagesWide() then reads 1.
void loadDefaults(QVariantMap &settings, const QVariantMap &defaults)
{
    for (const QString &key : keyPathsForValuesAffectingPreview()) {
        if (defaults.contains(key))
            settings.insert(key, defaults.value(key));
        else if (key != QLatin1String("updatePreviewValue"))
            settings.remove(key);
    }
}

} // namespace VLPrintSettings
