#pragma once

#include "output/VLExporterPanels.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class VLDMap;
class VLPersistentDocument;

// Writes a document's maps to files of other formats: every item of the
// Export menu carries a type code, and the document's export action hands
// the code and the document to the one exporter.  It shows a save panel with
// the code's options, then draws each chosen map on an off-screen canvas and
// writes it as a bitmap, a PDF or an EPS file (one file per map, numbered
// when there are several).  The screen script goes to the screenwriter.
//
// Main thread only.  One export runs at a time: the map list and the
// chosen maps belong to it from `exportDocument` until `cleanupFromExport`.
class VLExporter : public QObject
{
    Q_OBJECT

public:
    // The type codes of the Export menu.
    enum ExportType : int {
        ExportPNG = 0,
        ExportJPEG = 1,
        ExportTIFF = 2,
        ExportGIF = 3,
        ExportBMP = 4,
        ExportText = 5,
        ExportWord = 6,
        ExportPDF = 7,
        ExportEPS = 8,
        ExportOPML = 9,
        ExportPowerPoint = 10,
        ExportProject = 11,
        ExportMindManager = 12,
        ExportPresentationSlides = 20,
        ExportScreenScript = 21
    };
    // Vector image types.
    enum VectorType : int { VectorPDF = 1, VectorEPS = 2 };

    // What a type code's save panel shows.
    struct PanelDescription
    {
        QString title;
        QString extension;
        VLExporterPanels::AccessoryKind accessory = VLExporterPanels::DefaultAccessory;
    };
    // None for codes without a save panel of this exporter.
    static std::optional<PanelDescription> panelDescriptionOfType(int code);
    // Whether this build exports the code (the image types; the screen
    // script once the screenwriter is installed).
    static bool canExportType(int code);

    static VLExporter &sharedExporter();
    VLExporter();
    ~VLExporter() override;

    // Registers the export user defaults, each key by itself.
    static void registerDefaults();

    // The entry: shows the code's panel on `window` and exports what the
    // user chose.  Unknown codes are only logged.
    void exportDocument(VLPersistentDocument *document, int code, QWidget *window = nullptr);

    // --- The map list --------------------------------------------------------------------
    VLExporterPanels &panels() { return m_panels; }
    // One entry per map of the document in tab order, its selected map selected.
    void refreshMapArrayController();
    void selectAllMaps() { m_panels.selectAllMaps(); }
    const QList<VLExporterPanels::MapEntry> &mapsToExport() const { return m_mapsToExport; }
    void cleanupFromExport();

    // --- File names ------------------------------------------------------------------------
    // "/a/b.c.png" gives "/a/b.c"; a path without extension is kept.
    static QString pathWithoutExtension(const QString &path);
    // The files of `count` maps exported to `chosen`: the path itself for
    // one map, else "<path without extension> <n>.<extension>" from 1.
    static QStringList pathsForMaps(const QString &chosen, int count);

    // --- Drawing -------------------------------------------------------------------------
    // The map as PDF (1) or EPS (2), with the map background as the user
    // chose (`ExportMapBackground`) or as given.  Empty for other types.
    QByteArray vectorImageDataOfType(int type, const std::shared_ptr<VLDMap> &map);
    QByteArray vectorImageDataOfType(int type, const std::shared_ptr<VLDMap> &map, bool renderBackground);
    // The map's bitmap: one pixel per point, or scaled to the fixed width
    // when that is on (a width of 0 or less becomes 600 and is stored).
    QImage imageRepForMap(const std::shared_ptr<VLDMap> &map);
    // Largest bitmap the exporter makes: a side and the pixel count.
    static constexpr int MaximumBitmapSide = 32000;
    static constexpr qint64 MaximumBitmapPixels = 250'000'000;
    // `wanted` scaled down, keeping its proportions, to fit those limits.
    static QSize boundedBitmapSize(const QSizeF &wanted);

    // --- Writing -------------------------------------------------------------------------
    // Writes each chosen map as a bitmap of the type (VLBitmapImageType).
    void exportBitmapToFile(const QString &path, int bitmapType);
    // Writes each chosen map as PDF (1) or EPS (2).
    void exportVectorToFile(const QString &path, int vectorType);
    // Replaces the file at once or not at all; a failure (or no data) is
    // shown to the user and answered false.
    bool writeDataToFile(const QByteArray &data, const QString &path);

    // --- Hooks the application installs ------------------------------------------------
    // The screenwriter's own export (asked for with the exporter); none: the
    // screen script cannot be exported.
    using ScreenScriptExporter = std::function<void(VLExporter *sender)>;
    static void setScreenScriptExporter(ScreenScriptExporter exporter);
    static bool hasScreenScriptExporter();
    // Whether the application runs in a sandbox that grants folders one by one.
    static void setSandboxCheck(std::function<bool()> isSandboxed);

    static const QString WillExportScreenScriptNotification; // "VLWillExportScreenScript"

private:
    // Several files in a sandbox need the folder granted first.
    bool obtainFolderAccess(const QString &folder, const QString &targetFolder);
    QList<QPair<std::shared_ptr<VLDMap>, QString>> filesToWrite(const QString &chosen) const;

    VLExporterPanels m_panels;
    QPointer<VLPersistentDocument> m_document;
    QPointer<QWidget> m_window;
    QList<VLExporterPanels::MapEntry> m_mapsToExport;
    QString m_currentExportURL;
};
