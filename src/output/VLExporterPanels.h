#pragma once

#include <QList>
#include <QString>

#include <memory>

class QItemSelectionModel;
class QStandardItemModel;
class QWidget;
class VLDMap;

// The option views the exporter shows under its save panels, and the list
// of the document's maps they share: what the user picks there is what
// gets exported.  Each option control reads and writes its user default at
// once, so a value typed and confirmed with Return is stored before the
// panel closes.
//
// Main thread only.  Owned by the exporter; a view is made for each panel.
class VLExporterPanels
{
public:
    enum AccessoryKind { DefaultAccessory, PdfAccessory, JpegAccessory, BitmapAccessory };

    // One entry of the map list ("shouldExport", "name", "map").
    struct MapEntry
    {
        bool shouldExport = true;
        QString name;
        std::shared_ptr<VLDMap> map;
    };

    VLExporterPanels();
    ~VLExporterPanels();

    // The map list: its entries and which of them are selected.
    QStandardItemModel *mapSelectorArrayController() const { return m_maps.get(); }
    QItemSelectionModel *mapSelection() const { return m_selection.get(); }
    // Replaces the entries; `selected` (an index, or -1) becomes the selection.
    void setMapEntries(const QList<MapEntry> &entries, int selected);
    void removeAllEntries();
    void selectAllMaps();
    // The selected entries in list order.
    QList<MapEntry> selectedEntries() const;

    // A new view of the kind: the map list with "Select All", the map
    // background switch, and the JPEG quality or the fixed bitmap width.
    // The caller owns it.
    QWidget *makeAccessoryView(AccessoryKind kind);

private:
    std::unique_ptr<QStandardItemModel> m_maps;
    std::unique_ptr<QItemSelectionModel> m_selection;
    QList<MapEntry> m_entries;
};
