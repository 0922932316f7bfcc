#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QPrinter;
class VLDDocument;

// The options of one print job, one entry a key, and the places they are
// kept: in the document (the page set-up as "printInfoData", the options as
// "printInfoSettings") and as the user's "VLDefaultPrintSettings".  Every
// stored form is a plain property list: fonts as QFont::toString() text,
// images as PNG data.  Stored copies travel with documents from anywhere, so
// reading keeps only known keys of the expected types and clamps the grid.
//
// Main thread only (fonts and images are read with the GUI's classes).
namespace VLPrintSettings {

// The keys the preview depends on, the keys kept when the settings are
// stored and the keys loading the defaults restores.
const QStringList &keyPathsForValuesAffectingPreview();

// The six header and footer item keys: headerLeftValue … footerRightValue.
const QStringList &headerFooterKeys();

// The entries whose key is in the preview key set.
QVariantMap strippedSettingsDictionary(const QVariantMap &settings);

// A stored dictionary made safe to use: unknown keys and values of the
// wrong type dropped, the grid clamped to 1–50 pages each way, images that
// are too large or unreadable dropped (each logged).
QVariantMap sanitized(const QVariantMap &stored);

// What the options tab writes when it loads and a key is absent.
void applyDefaults(QVariantMap &settings);

// Grid size with 0 (or absent) taken as 1.
int pagesWide(const QVariantMap &settings);
int pagesHigh(const QVariantMap &settings);

// The header or footer font: the stored one, else the application font.
QFont font(const QVariantMap &settings, const QString &key);
QString fontText(const QFont &font);
// "%@ %.0f": the family and point size, as the tab and the summary show it.
QString fontDescription(const QFont &font);

// A stored image (PNG data), or a null image.
QImage image(const QVariantMap &settings, const QString &key);
QByteArray imageData(const QImage &image);
// Limits on stored images: bytes and pixels a side.
constexpr qsizetype MaximumImageBytes = 20 * 1024 * 1024;
constexpr int MaximumImageSide = 10000;

// The page set-up of a printer (paper, orientation, margins in points) as
// a property list, and back.  Unknown or damaged entries leave the printer
// as it is.
QVariantMap pageInfo(const QPrinter &printer);
void applyPageInfo(QPrinter &printer, const QVariantMap &info);

// The document's stored copies.
void savePrintSettings(VLDDocument *document, const QPrinter &printer, const QVariantMap &settings);
bool hasStoredPageInfo(const VLDDocument *document);
std::optional<QVariantMap> storedPageInfo(const VLDDocument *document);
QVariantMap storedSettings(const VLDDocument *document);

// The user's default settings.
void saveAsDefaultPrintSettings(const QVariantMap &settings);
std::optional<QVariantMap> defaultPrintSettings();

// Loading the defaults into `settings`: every preview key takes the stored
// value, and a key missing from the defaults is removed (except
// "updatePreviewValue").
void loadDefaults(QVariantMap &settings, const QVariantMap &defaults);

} // namespace VLPrintSettings
