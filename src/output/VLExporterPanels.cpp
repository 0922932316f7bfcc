/*
 * Keeps the list of exportable maps and builds the widgets in which the user picks maps and export
 * options. The item model and the selection model are shared by the views built here, so a choice
 * made in one view is still there in the next. setMapEntries fills the list, makeAccessoryView
 * puts it on screen, and selectedEntries turns the selected rows back into entries. Option
 * controls skip this object's state and write straight to the user defaults.
 */
#include "output/VLExporterPanels.h"

#include "model/VLDMap.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLUserDefaults.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
VLUserDefaults &panelDefaults()
{
    return VLUserDefaults::standardUserDefaults();
}

// Loads the stored state before connecting, so building the box never writes to the defaults. The
// key is captured by value because the lambda runs long after this call has returned.
QCheckBox *boundCheckBox(const QString &title, const QString &key, const QString &name, QWidget *parent)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setChecked(panelDefaults().boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { panelDefaults().setBoolForKey(on, key); });
    return box;
}
} // namespace

VLExporterPanels::VLExporterPanels()
    : m_maps(std::make_unique<QStandardItemModel>()), m_selection(std::make_unique<QItemSelectionModel>(m_maps.get()))
{
}

VLExporterPanels::~VLExporterPanels() = default;

// Row n of the model always stands for m_entries[n], which selectedEntries relies on. An index
// outside the list, such as -1, or 3 with three entries, leaves nothing selected.
void VLExporterPanels::setMapEntries(const QList<MapEntry> &entries, int selected)
{
    removeAllEntries();
    m_entries = entries;
    for (const MapEntry &entry : entries) {
        auto *item = new QStandardItem(entry.name);
        item->setEditable(false);
        m_maps->appendRow(item);
    }
    if (selected >= 0 && selected < entries.size())
        m_selection->select(m_maps->index(selected, 0), QItemSelectionModel::ClearAndSelect);
}

void VLExporterPanels::removeAllEntries()
{
    // The selection is cleared while its rows still exist; only then do the model and the parallel
    // entry list go.
    m_selection->clear();
    m_maps->clear();
    m_entries.clear();
}

void VLExporterPanels::selectAllMaps()
{
    // An empty model has no valid first or last index to span.
    if (m_maps->rowCount() == 0)
        return;
    m_selection->select(QItemSelection(m_maps->index(0, 0), m_maps->index(m_maps->rowCount() - 1, 0)),
                        QItemSelectionModel::ClearAndSelect);
}

QList<VLExporterPanels::MapEntry> VLExporterPanels::selectedEntries() const
{
    QList<MapEntry> chosen;
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_selection->isRowSelected(row, QModelIndex()))
            chosen.append(m_entries.at(row));
    }
    return chosen;
}

QWidget *VLExporterPanels::makeAccessoryView(AccessoryKind kind)
{
    auto *view = new QWidget();
    view->setObjectName(QStringLiteral("exporterAccessoryView"));
    auto *columns = new QHBoxLayout(view);

    auto *mapColumn = new QVBoxLayout();
    mapColumn->addWidget(new QLabel(VLLocalizedString("Maps to export:"), view));
    auto *list = new QListView(view);
    list->setObjectName(QStringLiteral("mapList"));
    list->setModel(m_maps.get());
    // Must follow setModel, which gives the list a selection model of its own. The lambda for
    // Select All below captures this object, so it has to outlive the view.
    list->setSelectionModel(m_selection.get());
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setMaximumHeight(110);
    mapColumn->addWidget(list);
    auto *selectAll = new QPushButton(VLLocalizedString("Select All"), view);
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    // Keeps Return in a dialog from pressing Select All.
    selectAll->setAutoDefault(false);
    QObject::connect(selectAll, &QPushButton::clicked, view, [this] { selectAllMaps(); });
    mapColumn->addWidget(selectAll, 0, Qt::AlignLeft);
    columns->addLayout(mapColumn, 1);
    if (kind == DefaultAccessory)
        return view;

    // The PDF kind gets the background switch alone; the other two kinds add rows below.
    auto *options = new QFormLayout();
    options->addRow(boundCheckBox(VLLocalizedString("Include map background"), QStringLiteral("ExportMapBackground"),
                                  QStringLiteral("mapBackgroundCheckBox"), view));
    if (kind == JpegAccessory) {
        auto *quality = new QSpinBox(view);
        quality->setObjectName(QStringLiteral("jpegQualityField"));
        quality->setRange(0, 100);
        quality->setSuffix(QStringLiteral(" %"));
        // The default holds a fraction and the field a percentage: 0.85 shows as 85. Rounding
        // keeps a product just under 29 from showing as 28.
        quality->setValue(
            int(std::lround(panelDefaults().floatForKey(QStringLiteral("ExportJpegCompressionFactor")) * 100)));
        QObject::connect(quality, &QSpinBox::valueChanged, view, [](int percent) {
            panelDefaults().setFloatForKey(float(percent) / 100.0f, QStringLiteral("ExportJpegCompressionFactor"));
        });
        options->addRow(VLLocalizedString("JPEG quality:"), quality);
    }
    if (kind == JpegAccessory || kind == BitmapAccessory) {
        auto *scale =
            boundCheckBox(VLLocalizedString("Scale to width:"), QStringLiteral("ExportBitmapSpecificWidthEnabled"),
                          QStringLiteral("specificWidthCheckBox"), view);
        auto *width = new QSpinBox(view);
        width->setObjectName(QStringLiteral("specificWidthField"));
        width->setRange(1, 32000);
        width->setSuffix(QStringLiteral(" px"));
        // Clamped as 64 bits before narrowing to int: a stored 0 shows as 1, and 40000 as 32000.
        // The write-back is connected later, so this correction alone stores nothing.
        width->setValue(int(
            std::clamp<qint64>(panelDefaults().integerForKey(QStringLiteral("ExportBitmapSpecificWidth")), 1, 32000)));
        width->setEnabled(scale->isChecked());
        QObject::connect(scale, &QCheckBox::toggled, width, &QWidget::setEnabled);
        QObject::connect(width, &QSpinBox::valueChanged, view, [](int pixels) {
            panelDefaults().setIntegerForKey(pixels, QStringLiteral("ExportBitmapSpecificWidth"));
        });
        options->addRow(scale, width);
    }
    columns->addLayout(options, 1);
    return view;
}
