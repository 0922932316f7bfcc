#pragma once

#include "inspectors/VLChooserController.h"
#include "inspectors/VLThemeChooserItems.h"

#include <QHash>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QMenu;
class QSlider;
class VLDDocument;
class VLNotification;

// Posted (no object) when the shown theme set or the default theme changes:
// every theme chooser rebuilds its list.
extern const QString VLReloadThemeData;
// Posted (no object) when custom theme files were added or removed: every
// theme chooser forgets the cached custom themes and rebuilds its list.
extern const QString VLForceReloadCustomThemes;

// The theme chooser of a document window: one per window, made on first use
// and kept, shown as a sheet.  It lists the themes of one of four sets (the
// user default `SelectedThemeSet`: 0 Favorites, 1 Standard, 2 Custom, 3 In
// this file) as thumbnails, and a click on one gives the window's selected
// map that theme at once (undoably).  Items of theme files and of the
// built-in default are kept for the whole run in a cache shared by every
// chooser, thumbnails included; thumbnails are rendered off the main thread
// when an item is first drawn.  Main thread only.
class VLThemeChooserController : public VLChooserController
{
    Q_OBJECT

public:
    enum ThemeSet { Favorites = 0, Standard = 1, Custom = 2, InThisFile = 3 };

    explicit VLThemeChooserController(QObject *parent = nullptr);
    ~VLThemeChooserController() override;

    // Made from the interface file "ThemeChooser", keeping the document;
    // `SelectedThemeSet` becomes 1 when the user has none.
    static VLThemeChooserController *initWithDocument(VLDDocument *document, QObject *parent = nullptr);

    VLDDocument *document() const { return m_document; }
    // Rebuilds the list for the set named by `SelectedThemeSet`, marks the
    // default theme and selects the item of the selected map's theme.
    void buildThemeList();
    // Stops listening and forgets the closing document.
    void prepareForDocumentClosing();

    // The items on show, in list order.
    const QList<VLThemeModelItemPtr> &themeItemsArray() const { return m_model->items(); }
    VLThemeModelItemPtr selectedItem() const;
    VLThemeCollectionView *collectionView() const { return m_collectionView; }
    QAbstractButton *themeSetButton(int set) const;
    QSlider *zoomSlider() const { return m_zoomSlider; }

    float zoomFactor() const { return m_zoomFactor; }
    // Stores the zoom as `ThemeSelectorZoomFactor` and resizes the items.
    void setZoomFactor(float zoom);

    // --- Commands ----------------------------------------------------------------------

    // Shows another set: stores it and asks every chooser to rebuild.
    void changeDisplayedThemeSet(int set);
    // Gives the window's selected map the item's theme (undoably): a theme
    // the document already holds by identifier is reused, the built-in
    // default clears the map's theme, any other is added as a copy.
    void useTheme(const VLThemeModelItemPtr &item);
    // Asks, then resets every topic of the selected map to its theme.
    void resetToTheme();
    void toggleFavorite(const VLThemeModelItemPtr &item);
    void setAsDefault(const VLThemeModelItemPtr &item);
    // Ends the sheet; every choice has already been applied.
    void OK();

    // The item's menu, its commands enabled as the item allows.  The theme
    // file commands (save, edit, delete, export) are enabled only once a
    // handler has been given for them.
    QMenu *menuForItem(const VLThemeModelItemPtr &item, QWidget *parent);
    void setLibraryAction(VLThemeItemCommand command, std::function<void(const VLThemeModelItemPtr &)> action);

    // --- The process-wide cache ---------------------------------------------------------

    static QHash<QString, VLThemeModelItemPtr> &sharedCachedThemeItems();
    static bool loadedBuiltInThemes();
    static bool loadedCustomThemes();
    // Forgets every cached item (tests).
    static void resetSharedThemeCache();
    // The user's default theme identifier (`DefaultThemeId`, else the
    // built-in default's).
    static QString defaultThemeId();

private:
    void makeWindow();
    void reloadThemeData(const VLNotification &notification);
    void forceReloadCusomThemes(const VLNotification &notification);
    void addItem(const VLThemeModelItemPtr &item);
    void addFavorites();
    // Standard (the built-in default and the shipped files) or Custom (the
    // user's files), read once per run and then answered from the cache.
    void addFileSet(int source);
    void addInThisFile();
    // The cached or newly made item for a theme found by its identifier in
    // the shipped or custom folders (or the built-in default); none when it
    // is nowhere.
    VLThemeModelItemPtr findThemeItemById(const QString &identifier);
    void requestThumbnail(const VLThemeModelItemPtr &item);
    void thumbnailReady(const QString &key, const QImage &image);
    void selectItem(const VLThemeModelItemPtr &item);
    void showItemMenu(const QPoint &at);

    VLDDocument *m_document = nullptr;
    VLThemeItemListModel *m_model = nullptr;
    VLThemeItemDelegate *m_delegate = nullptr;
    QPointer<VLThemeCollectionView> m_collectionView;
    QPointer<QButtonGroup> m_themeSetSelector;
    QPointer<QSlider> m_zoomSlider;
    float m_zoomFactor = 1.0f;
    QHash<int, std::function<void(const VLThemeModelItemPtr &)>> m_libraryActions;
    bool m_observing = false;
};
