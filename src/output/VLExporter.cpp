/*
 * Turns an export type code into files on disk. exportDocument checks the code against the panel
 * table and the build's abilities, fills the map list, runs the save panel and then reads back
 * which maps were chosen. The bitmap and vector paths both pair those maps with file names through
 * filesToWrite, render one map at a time to bytes and pass the bytes to writeDataToFile. The map
 * list and chosen maps are members shared by these steps, so they must be filled before writing
 * and cleared on each way out after that. Two process-wide hooks supply the screen script export
 * and the sandbox test.
 */
#include "output/VLExporter.h"

#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "output/VLBitmapEncoder.h"
#include "output/VLEpsConverter.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

VL_LOGGER(VLExporter)

const QString VLExporter::WillExportScreenScriptNotification = QStringLiteral("VLWillExportScreenScript");

namespace {
// Both hooks start empty, and calling an empty std::function throws, so each is tested before it
// is called.
VLExporter::ScreenScriptExporter g_screenScriptExporter;
std::function<bool()> g_isSandboxed;

VLUserDefaults &exporterDefaults()
{
    return VLUserDefaults::standardUserDefaults();
}

// The bitmap file type of each bitmap code, in code order 0 to 4.
constexpr int kBitmapTypeOfCode[] = {VLBitmapImageTypePNG, VLBitmapImageTypeJPEG, VLBitmapImageTypeTIFF,
                                     VLBitmapImageTypeGIF, VLBitmapImageTypeBMP};
} // namespace

// Having a row here does not mean the code can be exported: text and Word have one, yet
// canExportType refuses them. Codes 20 and 21 have no row and give no description.
std::optional<VLExporter::PanelDescription> VLExporter::panelDescriptionOfType(int code)
{
    using Panels = VLExporterPanels;
    struct Row
    {
        int code;
        const char *title;
        const char *extension;
        Panels::AccessoryKind accessory;
    };
    // Titles are kept as plain lookup keys and translated on each call, so the static table holds
    // no translated text.
    static const Row rows[] = {
        {ExportPNG, "Export image to PNG file", "png", Panels::BitmapAccessory},
        {ExportJPEG, "Export image to JPEG file", "jpg", Panels::JpegAccessory},
        {ExportTIFF, "Export image to TIFF file", "tiff", Panels::BitmapAccessory},
        {ExportGIF, "Export image to GIF file", "gif", Panels::BitmapAccessory},
        {ExportBMP, "Export image to BMP file", "bmp", Panels::BitmapAccessory},
        {ExportText, "Export Text file", "txt", Panels::DefaultAccessory},
        {ExportWord, "Export Microsoft Word file", "docx", Panels::DefaultAccessory},
        {ExportPDF, "Export image to PDF file", "pdf", Panels::PdfAccessory},
        {ExportEPS, "Export image to EPS file", "eps", Panels::PdfAccessory},
        {ExportOPML, "Export OPML file", "opml", Panels::DefaultAccessory},
        {ExportPowerPoint, "Export Microsoft PowerPoint file", "pptx", Panels::DefaultAccessory},
        {ExportProject, "Export Microsoft Project file", "xml", Panels::DefaultAccessory},
        {ExportMindManager, "Export MindManager file", "mmap", Panels::DefaultAccessory},
    };
    for (const Row &row : rows) {
        if (row.code == code)
            return PanelDescription{VLLocalizedString(row.title), QString::fromLatin1(row.extension), row.accessory};
    }
    return std::nullopt;
}

bool VLExporter::canExportType(int code)
{
    // The range test also guards the array index, so codes 0 to 4 must stay contiguous and in the
    // table's order. Code 0 (PNG), for example, maps to encoder type 4.
    if (code >= ExportPNG && code <= ExportBMP)
        return VLBitmapEncoder::canWrite(kBitmapTypeOfCode[code]);
    if (code == ExportPDF || code == ExportEPS)
        return true;
    // The answer can change while the program runs, since it follows whether the hook is installed
    // at this moment.
    if (code == ExportScreenScript)
        return hasScreenScriptExporter();
    // The converter formats and the slides come with their own exports.
    return false;
}

VLExporter &VLExporter::sharedExporter()
{
    // Created on first use and never deleted, so its destructor does not run during program
    // shutdown, when other objects may already be gone.
    static VLExporter *exporter = new VLExporter();
    return *exporter;
}

VLExporter::VLExporter()
{
    registerDefaults();
}

VLExporter::~VLExporter() = default;

void VLExporter::registerDefaults()
{
    // Two values are repeated as literals further down: imageRepForMap falls back to the same
    // width of 600, and exportBitmapToFile passes 0.7 for types other than JPEG. Change them
    // together.
    const QVariantMap registered{
        {QStringLiteral("ExportJpegCompressionFactor"), 0.7f},
        {QStringLiteral("ExportMapBackground"), false},
        {QStringLiteral("ExportBitmapSpecificWidth"), 600},
        {QStringLiteral("ExportBitmapSpecificWidthEnabled"), false},
        {QStringLiteral("ExportTextIndentSelection"), 0},
        {QStringLiteral("ExportTextIndentNoOfSpaces"), 1},
        {QStringLiteral("ExportTextIncludeBranchText"), false},
        {QStringLiteral("ExportTextIncludeBranchNotes"), false},
        {QStringLiteral("ExportTextIncludeAttachedGraphicText"), false},
        {QStringLiteral("ExportTextIncludeSWText"), false},
        {QStringLiteral("ExportTextIncludeHiddenText"), false},
        {QStringLiteral("ExportScreenScriptFormat"), 0},
        {QStringLiteral("ExportScreenScriptIncludeMindMapText"), false},
        {QStringLiteral("ExportScreenScriptIncludeBranchNotes"), false},
        {QStringLiteral("ExportScreenScriptIncludeAttachedGraphicText"), false},
        {QStringLiteral("ExportScreenScriptIncludeBranchesWithoutScriptText"), false},
        {QStringLiteral("ExportScreenScriptIncludeHiddenBranches"), false},
        {QStringLiteral("ExportScreenScriptIncludeAllScript"), false},
        {QStringLiteral("PresentationExportSize"), 5},
        {QStringLiteral("PresentationExportWidth"), 1024},
        {QStringLiteral("PresentationExportHeight"), 768},
        {QStringLiteral("PresentationExportSlideSelection"), 0},
        {QStringLiteral("PresentationExportSlideRange"), QString()},
        {QStringLiteral("PresentationExportWithBackground"), true},
        {QStringLiteral("PresentationExportBackgroundStyle"), 0},
        {QStringLiteral("PresentationExportIncludeIntroSlide"), false},
    };
    // Key by key, so that a default another part registered stays untouched.
    for (auto it = registered.cbegin(); it != registered.cend(); ++it)
        exporterDefaults().registerDefaults({{it.key(), it.value()}});
}

// --- The entry ------------------------------------------------------------------------------

void VLExporter::exportDocument(VLPersistentDocument *document, int code, QWidget *window)
{
    // Handled before the panel lookup, because this code has no row there and would be logged as
    // unknown. It leaves the map list and the chosen maps untouched.
    if (code == ExportScreenScript) {
        if (!g_screenScriptExporter) {
            VLLogError(QStringLiteral("No screenwriter to export the screen script"));
            return;
        }
        // Posted before the hook runs, so that observers can react before the screen script export
        // begins.
        VLNotificationCenter::defaultCenter().postNotificationName(WillExportScreenScriptNotification, this);
        g_screenScriptExporter(this);
        return;
    }
    const std::optional<PanelDescription> panel = panelDescriptionOfType(code);
    if (!panel) {
        VLLogError(QStringLiteral("Unknown file type in export. Don't know how to export file of type: %1").arg(code));
        return;
    }
    // Comes after the table lookup so the log tells the cases apart: code 5 is known but cannot be
    // exported, code 20 is reported as unknown.
    if (!canExportType(code)) {
        VLLogError(QStringLiteral("This build cannot export files of type %1").arg(code));
        return;
    }
    // Set before the map list is refreshed, which reads `m_document`; the window is kept as parent
    // for the folder panel that obtainFolderAccess may show.
    m_document = document;
    m_window = window;
    refreshMapArrayController();

    VLFilePanelRequest request;
    request.title = panel->title;
    request.extensions = {panel->extension};
    request.typeDescription = panel->extension.toUpper();
    if (document && !document->fileURL().isEmpty()) {
        const QFileInfo file(document->fileURL());
        request.directory = file.absolutePath();
        // Only the last suffix is replaced: a document named "Plan.v2.xyz" suggests "Plan.v2.png".
        // A document without a file leaves folder and name unset.
        request.suggestedName = file.completeBaseName() + QLatin1Char('.') + panel->extension;
    }
    // Owned here and merely borrowed by the request, so it has to live until the save panel has
    // returned.
    const std::unique_ptr<QWidget> accessory(m_panels.makeAccessoryView(panel->accessory));
    request.accessoryView = accessory.get();
    const QString path = VLFilePanelPresenter::sharedPresenter()->runSavePanel(request, window);
    // An empty path means no file was chosen. The map list is already filled by now, so it still
    // has to be cleared.
    if (path.isEmpty()) {
        cleanupFromExport();
        return;
    }
    // Read only after the panel closes, as the user picks the maps in it. If none is chosen, the
    // writers below loop over nothing and no file appears.
    m_mapsToExport = m_panels.selectedEntries();
    // Negative codes cannot get here, since the panel table has no row for them, so the code is a
    // valid index into the type table.
    if (code <= ExportBMP)
        exportBitmapToFile(path, kBitmapTypeOfCode[code]);
    else if (code == ExportPDF || code == ExportEPS)
        exportVectorToFile(path, code == ExportPDF ? VectorPDF : VectorEPS);
    cleanupFromExport();
}

void VLExporter::refreshMapArrayController()
{
    QList<VLExporterPanels::MapEntry> entries;
    int selected = -1;
    VLDDocument *model = m_document ? m_document->vellumarDocument() : nullptr;
    if (model) {
        for (const auto &map : model->maps()) {
            // Taken before the append, so the current size is the index this map is about to get.
            // It stays -1 when there is no document or no selected map.
            if (map.get() == model->selectedMap())
                selected = int(entries.size());
            entries.append({true, map->effectiveMapName(), map});
        }
    }
    m_panels.setMapEntries(entries, selected);
}

// Drops the references to the maps held for the export. `m_document` and `m_window` stay set until
// the next export, but as QPointers they turn null if their object is destroyed.
void VLExporter::cleanupFromExport()
{
    m_mapsToExport.clear();
    m_currentExportURL.clear();
    m_panels.removeAllEntries();
}

// --- File names ----------------------------------------------------------------------------

QString VLExporter::pathWithoutExtension(const QString &path)
{
    // Without this test a dot in a folder name would be taken for the extension: "/a.b/c" would be
    // cut to "/a".
    if (QFileInfo(path).suffix().isEmpty())
        return path;
    QStringList pieces = path.split(QLatin1Char('.'));
    pieces.removeLast();
    return pieces.join(QLatin1Char('.'));
}

QStringList VLExporter::pathsForMaps(const QString &chosen, int count)
{
    // A single map goes to exactly the path the user picked. Three maps sent to "/x/Plan.png" give
    // "/x/Plan 1.png", "/x/Plan 2.png" and "/x/Plan 3.png".
    if (count == 1)
        return {chosen};
    QStringList paths;
    const QString stem = pathWithoutExtension(chosen);
    const QString extension = QFileInfo(chosen).suffix();
    for (int n = 1; n <= count; ++n)
        paths << QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(extension);
    return paths;
}

QList<QPair<std::shared_ptr<VLDMap>, QString>> VLExporter::filesToWrite(const QString &chosen) const
{
    QList<QPair<std::shared_ptr<VLDMap>, QString>> files;
    // The paths are made from the same count as the chosen maps, so index i is valid in both lists
    // and numbering follows the order of the selection.
    const QStringList paths = pathsForMaps(chosen, int(m_mapsToExport.size()));
    for (qsizetype i = 0; i < m_mapsToExport.size(); ++i)
        files.append({m_mapsToExport.at(i).map, paths.at(i)});
    return files;
}

// `folder` is where the panel opens, `targetFolder` is the one that must be picked. Both callers
// give up the whole export on false, before any file is written.
bool VLExporter::obtainFolderAccess(const QString &folder, const QString &targetFolder)
{
    m_currentExportURL = folder;
    VLFilePanelRequest request;
    request.choosesDirectories = true;
    request.allowsMultipleSelection = false;
    request.directory = folder;
    request.title = VLLocalizedString(
        "As you are running Vellumar in a Sandboxed environment, you need to allow access to this folder.");
    request.prompt = VLLocalizedString("Allow Access");
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, m_window);
    if (chosen.isEmpty())
        return false;
    // Compares cleaned absolute paths, so "/out/./maps" equals "/out/maps", but symbolic links are
    // not resolved. Any other folder, even a parent of the target, is refused with an alert,
    // whereas cancelling returns silently.
    if (QDir(chosen.first()).absolutePath() == QDir(targetFolder).absolutePath())
        return true;
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Error");
    alert.informativeText = VLLocalizedString("Please give permission to write to the folder you chose to store "
                                              "your exported files in (in this case %1)")
                                .arg(targetFolder);
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
    return false;
}

// --- Drawing ----------------------------------------------------------------------------------

QByteArray VLExporter::vectorImageDataOfType(int type, const std::shared_ptr<VLDMap> &map)
{
    return vectorImageDataOfType(type, map, exporterDefaults().boolForKey(QStringLiteral("ExportMapBackground")));
}

QByteArray VLExporter::vectorImageDataOfType(int type, const std::shared_ptr<VLDMap> &map, bool renderBackground)
{
    // Tested first so that an unknown type does not cost a canvas and a rendering.
    if (type != VectorPDF && type != VectorEPS)
        return QByteArray();
    const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, renderBackground);
    const QByteArray pdf = canvas.pdfData();
    // EPS is converted from the same PDF, so both formats show the same drawing. A failed
    // conversion yields empty data, which writeDataToFile reports.
    return type == VectorPDF ? pdf : VLEpsConverter::epsDataFromPdf(pdf);
}

QSize VLExporter::boundedBitmapSize(const QSizeF &wanted)
{
    // The lower bound of 1 keeps an empty map from causing a division by zero below.
    double width = std::max(1.0, std::ceil(wanted.width()));
    double height = std::max(1.0, std::ceil(wanted.height()));
    double factor = std::min({1.0, MaximumBitmapSide / width, MaximumBitmapSide / height});
    // The factor scales both sides and so counts twice in the area, hence the square root. A
    // wanted 20000 × 20000 passes the side limit but has 400 million pixels; the factor is √0.625,
    // about 0.79, which gives 15811 × 15811.
    factor = std::min(factor, std::sqrt(double(MaximumBitmapPixels) / (width * height)));
    if (factor < 1.0) {
        // Rounding down keeps the result within the limits, and the bound of 1 saves a very thin
        // map: 100000 × 2 becomes 32000 × 1 instead of a height of 0.
        width = std::max(1.0, std::floor(width * factor));
        height = std::max(1.0, std::floor(height * factor));
    }
    return QSize(int(width), int(height));
}

QImage VLExporter::imageRepForMap(const std::shared_ptr<VLDMap> &map)
{
    const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage,
                                      exporterDefaults().boolForKey(QStringLiteral("ExportMapBackground")));
    QSizeF wanted = canvas.size();
    if (exporterDefaults().boolForKey(QStringLiteral("ExportBitmapSpecificWidthEnabled"))) {
        qint64 width = exporterDefaults().integerForKey(QStringLiteral("ExportBitmapSpecificWidth"));
        if (width <= 0) {
            width = 600;
            exporterDefaults().setIntegerForKey(width, QStringLiteral("ExportBitmapSpecificWidth"));
        }
        // The height follows the width: a 1200 × 900 map with a fixed width of 600 has a factor of
        // 0.5 and becomes 600 × 450. The size limits apply afterwards, so even a fixed width may
        // be reduced.
        const float factor = float(width) / float(wanted.width());
        wanted = QSizeF(double(width), wanted.height() * factor);
    }
    const QSize pixels = boundedBitmapSize(wanted);
    // Sizes are compared after rounding up, as boundedBitmapSize does, so the alert appears only
    // when the picture was really reduced. It is shown for each such map, before that map is
    // drawn.
    if (pixels.width() < std::ceil(wanted.width()) || pixels.height() < std::ceil(wanted.height())) {
        const QString text = VLLocalizedString("The map is too large for a picture of %1 × %2 pixels; it was "
                                               "exported at %3 × %4 pixels.")
                                 .arg(std::ceil(wanted.width()))
                                 .arg(std::ceil(wanted.height()))
                                 .arg(pixels.width())
                                 .arg(pixels.height());
        VLLogWarn(text);
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Informational;
        alert.messageText = VLLocalizedString("The picture was made smaller");
        alert.informativeText = text;
        VLAlertPresenter::sharedPresenter()->runModal(alert);
    }
    return canvas.image(pixels);
}

// --- Writing -----------------------------------------------------------------------------------

void VLExporter::exportBitmapToFile(const QString &path, int bitmapType)
{
    const float compression = bitmapType == VLBitmapImageTypeJPEG
                                  ? exporterDefaults().floatForKey(QStringLiteral("ExportJpegCompressionFactor"))
                                  : 0.7f;
    // One map needs no extra grant, because it is written to the very path chosen in the save
    // panel; the numbered names of several maps were never picked there.
    if (g_isSandboxed && g_isSandboxed() && m_mapsToExport.size() > 1) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!obtainFolderAccess(folder, folder))
            return;
    }
    // Each picture is drawn, encoded, written and released before the next, so large bitmaps do
    // not pile up in memory. The result is ignored on purpose of the loop: a failed file raises
    // its own alert and the remaining maps are still written.
    for (const auto &[map, file] : filesToWrite(path))
        writeDataToFile(VLBitmapEncoder::dataOfType(imageRepForMap(map), bitmapType, compression), file);
}

void VLExporter::exportVectorToFile(const QString &path, int vectorType)
{
    if (g_isSandboxed && g_isSandboxed() && m_mapsToExport.size() > 1) {
        const QString folder = QFileInfo(path).absolutePath();
        if (vectorType == VectorPDF)
            VLLogDebug(QStringLiteral("Trying to allow access to %1").arg(folder));
        if (!obtainFolderAccess(path, folder))
            return;
    }
    // As with bitmaps, one failing map does not stop the others. The two-argument overload takes
    // the background choice from the user defaults.
    for (const auto &[map, file] : filesToWrite(path))
        writeDataToFile(vectorImageDataOfType(vectorType, map), file);
}

bool VLExporter::writeDataToFile(const QByteArray &data, const QString &path)
{
    QSaveFile file(path);
    // The chain stops at the first failure. Empty data never opens the file, and a short write
    // never reaches commit(), the step that puts the new content in place, so an existing file
    // keeps its old content in either case.
    const bool written =
        !data.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (written)
        return true;
    VLLogError(QStringLiteral("Could not write the export file %1: %2").arg(path, file.errorString()));
    VLAlert alert;
    alert.messageText = VLLocalizedString("Error saving file");
    alert.informativeText = VLLocalizedString("Vellumar could not write to the file %1 - please check that you have "
                                              "permission to create files in this directory.")
                                .arg(path);
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
    return false;
}

// --- Hooks -------------------------------------------------------------------------------------

void VLExporter::setScreenScriptExporter(ScreenScriptExporter exporter)
{
    // Passing an empty function takes the hook out again, after which canExportType answers false
    // for the screen script.
    g_screenScriptExporter = std::move(exporter);
}

bool VLExporter::hasScreenScriptExporter()
{
    return bool(g_screenScriptExporter);
}

void VLExporter::setSandboxCheck(std::function<bool()> isSandboxed)
{
    // The function is called anew at each bitmap or vector export instead of being asked once
    // here. With none installed, several files are written without a folder request.
    g_isSandboxed = std::move(isSandboxed);
}
