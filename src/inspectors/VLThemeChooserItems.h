#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QImage>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantMap>

#include <memory>

// One theme the theme chooser shows.  Items of shipped and custom themes
// and of the built-in default are kept in the chooser's process-wide cache
// and shared by every chooser; the others belong to one list.  Main thread.
struct VLThemeModelItem
{
    // Where a theme comes from.
    enum Source { BuiltIn = 0, Custom = 1, InThisFile = 2 };

    // The 400 × 400 thumbnail; null until it has been rendered.
    QImage image;
    QString themeName;
    // The theme file; empty for the built-in default and themes of a document.
    QString themePath;
    int themeSource = BuiltIn;
    QDateTime lastModDate;
    QString themeId;
    // The theme's dictionary form (its "originalObjectId" is `themeId`); none
    // for themes of a document.
    QVariantMap dictionaryRepresentation;
    bool isDefaultTheme = false;

    // What the thumbnail is drawn from (empty: the built-in default), and
    // whether it has been asked for: a theme that cannot be drawn is not
    // asked for again.
    QVariantMap thumbnailForm;
    bool thumbnailRequested = false;
};

using VLThemeModelItemPtr = std::shared_ptr<VLThemeModelItem>;

// The per-item commands of the chooser, as its items' menu offers them.
enum class VLThemeItemCommand {
    UseTheme,
    ToggleFavorite,
    SetAsDefault,
    SaveTheme,
    EditTheme,
    DeleteTheme,
    ExportTheme,
};

// Whether the command is enabled for the item: favourites and use always;
// default only for a built-in or custom theme that is not the default yet;
// editing while the current document is no theme editor; delete only for
// custom themes; export for all but built-in ones; save only for themes of
// this document.  `defaultThemeId` is the user's default (the built-in
// default's identifier when the user has none).
bool VLThemeItemCommandEnabled(VLThemeItemCommand command, const VLThemeModelItem &item, const QString &defaultThemeId,
                               bool currentDocumentIsThemeEditor);

// The list a chooser shows, in its order.  Each row answers its item under
// `ItemRole`, its name as display text and its thumbnail as decoration.
class VLThemeItemListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { ItemRole = Qt::UserRole + 1, IsDefaultRole, SourceRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<VLThemeModelItemPtr> &items() const { return m_items; }
    VLThemeModelItemPtr itemAt(int row) const;
    void setItems(const QList<VLThemeModelItemPtr> &items);
    // Appends one item (insertObject:inThemeItemsArrayAtIndex: with the count).
    void appendItem(const VLThemeModelItemPtr &item);
    // Row of the item, -1 when it is not listed.
    int rowOf(const VLThemeModelItem *item) const;
    // Every row showing the theme under `themeId` is drawn again.
    void itemChanged(const QString &themeId);

private:
    QList<VLThemeModelItemPtr> m_items;
};

// Draws an item: its frame (a rounded rectangle, yellow-edged on grey when
// selected, shadow-edged on white otherwise), the thumbnail, the name and
// the default mark.  A thumbnail not yet rendered is asked for when the
// item is first drawn, so only the items a user can see are rendered.
class VLThemeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The frames of an item's prototype at zoom 1: the item view and the
    // thumbnail inside it.
    static QRect originalViewFrame() { return QRect(0, 0, 144, 168); }
    static QRect originalImageFrame() { return QRect(12, 12, 120, 120); }
    // The item size at `zoom`: the thumbnail scales, the margins about it stay.
    static QSize itemSizeForZoom(double zoom);
    // Draws the frame of an item occupying `bounds`.
    static void drawItemFrame(QPainter *painter, const QRectF &bounds, bool selected);

    void setZoomFactor(double zoom) { m_zoom = zoom; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    // The item needs its thumbnail.
    void thumbnailNeeded(const VLThemeModelItemPtr &item);

private:
    double m_zoom = 1.0;
};

// The grid of theme items.  A press (not the second press of a double
// click) on an item activates it; a double click does no more, and Return
// does nothing.
class VLThemeCollectionView : public QListView
{
    Q_OBJECT

public:
    explicit VLThemeCollectionView(QWidget *parent = nullptr);

signals:
    void itemClicked(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
