/*
 * Runs the theme chooser dialog: lists one of four theme sets, has thumbnails drawn on request and
 * gives the clicked theme to the document's selected map. Items of built-in and custom themes sit
 * in a cache shared by the choosers and filled from the theme folders when first needed. The
 * chosen set, favourites, default theme and zoom are kept in the user defaults. Commands that
 * change the list write there first and then post a notification, on which observing choosers run
 * buildThemeList. When the document closes, prepareForDocumentClosing stops these reloads and
 * drops the pointer to it.
 */
#include "inspectors/VLThemeChooserController.h"

#include "app/VLApplication.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLThemeThumbnails.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "styles/VLDTheme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLThemeChooserController)

const QString VLReloadThemeData = QStringLiteral("VLReloadThemeData");
// Drops the cached custom themes before the list is rebuilt, so their files are read again;
// VLReloadThemeData rebuilds the list but keeps the cached items.
const QString VLForceReloadCustomThemes = QStringLiteral("VLForceReloadCustomThemes");

namespace {

// These strings name entries in the stored user defaults, so a changed spelling would leave a
// user's earlier choices unread.
const QString SelectedThemeSetKey = QStringLiteral("SelectedThemeSet");
const QString FavoriteThemeIdsKey = QStringLiteral("FavoriteThemeIds");
const QString DefaultThemeIdKey = QStringLiteral("DefaultThemeId");
const QString ZoomFactorKey = QStringLiteral("ThemeSelectorZoomFactor");
const QString ThemeFileExtension = QStringLiteral("vltheme");
const QString OriginalObjectIdKey = QStringLiteral("originalObjectId");

// The zoom control's range, in hundredths.
constexpr int MinimumZoom = 50;
constexpr int MaximumZoom = 200;

// The state behind every chooser, its items keyed by theme identifier. An unset flag does not mean
// that no item of that kind is cached: findThemeItemById can add a single one before addFileSet
// has gone through the folder. Once a flag is set, lookups for that kind no longer go to the disk.
struct ChooserCacheState
{
    QHash<QString, VLThemeModelItemPtr> cache;
    bool loadedBuiltInThemes = false;
    bool loadedCustomThemes = false;
};

ChooserCacheState &chooserState()
{
    // Made on the first call and kept for the run. Callers get a reference, so what they change is
    // the one shared state.
    static ChooserCacheState state;
    return state;
}

VLUserDefaults &chooserDefaults()
{
    return VLUserDefaults::standardUserDefaults();
}

// The theme files directly inside a folder (no subfolders), in the order
// the folder lists them; none when it is missing or no folder.
QFileInfoList themeFilesIn(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QFileInfoList files;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // The comparison minds case and sees only the last suffix: "a.b.vltheme" is taken,
        // "a.VLTHEME" is not.
        if (entry.suffix() == ThemeFileExtension)
            files.append(entry);
    }
    return files;
}

// The document theme files are read into: they keep the images of the
// themes they read, so the document lives for the run.
VLPersistentDocument *themeReadingDocument()
{
    static const std::shared_ptr<VLPersistentDocument> document = VLPersistentDocument::initForImageGeneration();
    return document.get();
}

// The item of a theme file: its name and identifier from the file, its
// thumbnail drawn later.  None when the file is not a readable theme.
VLThemeModelItemPtr makeFileItem(const QFileInfo &file, int source)
{
    const QString path = file.absoluteFilePath();
    const std::shared_ptr<VLDTheme> theme = VLDTheme::initWithDocument(themeReadingDocument());
    if (!theme->populateFromFileAtPath(path)) {
        VLLogError(QStringLiteral("Could not load the contents of theme %1").arg(path));
        VLLogError(QStringLiteral("Error: %1").arg(QStringLiteral("The file is not a readable theme.")));
        return nullptr;
    }
    auto item = std::make_shared<VLThemeModelItem>();
    item->themeName = VLLocalizedString(theme->name());
    item->themePath = path;
    item->themeSource = source;
    item->themeId = theme->vlObjectId();
    item->dictionaryRepresentation = theme->dictionaryRepresentation();
    item->dictionaryRepresentation.remove(VLDataObject::DocAddressKey);
    // Copied after the removal above, so the form used for drawing lacks the document address as
    // well.
    item->thumbnailForm = item->dictionaryRepresentation;
    item->lastModDate = file.lastModified();
    if (!item->lastModDate.isValid())
        VLLogError(QStringLiteral("Could not find modification date for file %1").arg(path));
    return item;
}

// Makes an item that stands for no file: its path, thumbnail form and modification date are left
// as a new item has them. useTheme therefore recognises it by its identifier and never looks for a
// file.
VLThemeModelItemPtr makeDefaultItem()
{
    auto item = std::make_shared<VLThemeModelItem>();
    item->themeName = VLLocalizedString("Default");
    item->themeSource = VLThemeModelItem::BuiltIn;
    // A freshly generated default theme, whose identifier is the built-in one.
    const std::shared_ptr<VLDTheme> theme = VLDTheme::initWithDocument(nullptr, true);
    item->themeId = theme->vlObjectId();
    item->dictionaryRepresentation = theme->dictionaryRepresentation();
    return item;
}

// Files the item under its own identifier, replacing an earlier one with the same identifier. Null
// passes through uncached, so the result of makeFileItem can be handed in without a check.
VLThemeModelItemPtr cacheItem(const VLThemeModelItemPtr &item)
{
    if (item)
        chooserState().cache.insert(item->themeId, item);
    return item;
}

// Walks the whole cache, since its key is the identifier and not the path. A hit spares addFileSet
// a second reading of a file that a single lookup has already loaded.
VLThemeModelItemPtr cachedItemAtPath(const QString &path)
{
    for (const VLThemeModelItemPtr &item : std::as_const(chooserState().cache))
        if (item->themePath == path)
            return item;
    return nullptr;
}

void sortByName(QList<VLThemeModelItemPtr> &items)
{
    // Names compare by character code, so "Zebra" comes before "apple". Items with equal names
    // keep the order they were gathered in.
    std::stable_sort(items.begin(), items.end(), [](const VLThemeModelItemPtr &a, const VLThemeModelItemPtr &b) {
        return a->themeName < b->themeName;
    });
}

} // namespace

// --- Making ---------------------------------------------------------------------------------

VLThemeChooserController::VLThemeChooserController(QObject *parent)
    : VLChooserController(QStringLiteral("ThemeChooser"), parent)
{
    m_model = new VLThemeItemListModel(this);
    m_delegate = new VLThemeItemDelegate(this);
    // The delegate signals that a thumbnail is missing, requestThumbnail queues it, and the
    // queue's answer arrives in thumbnailReady. The queue is shared, so answers to other choosers'
    // requests arrive here too.
    connect(m_delegate, &VLThemeItemDelegate::thumbnailNeeded, this,
            [this](const VLThemeModelItemPtr &item) { requestThumbnail(item); });
    connect(&VLThemeThumbnailQueue::sharedQueue(), &VLThemeThumbnailQueue::thumbnailReady, this,
            &VLThemeChooserController::thumbnailReady);
    makeWindow();

    // The zoom the user left, written back at once.
    const QVariant zoom = chooserDefaults().objectForKey(ZoomFactorKey);
    // Without a stored zoom the factor is 1.0. makeWindow has to run before this, so that the grid
    // and the slider exist to take the value.
    setZoomFactor(zoom.isValid() ? chooserDefaults().floatForKey(ZoomFactorKey) : 1.0f);

    VLNotificationCenter &centre = VLNotificationCenter::defaultCenter();
    centre.addObserver(this, &VLThemeChooserController::reloadThemeData, VLReloadThemeData);
    centre.addObserver(this, &VLThemeChooserController::forceReloadCusomThemes, VLForceReloadCustomThemes);
    m_observing = true;
}

// The observers were registered with this object's pointer, so they have to be gone before the
// object is.
VLThemeChooserController::~VLThemeChooserController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

VLThemeChooserController *VLThemeChooserController::initWithDocument(VLDDocument *document, QObject *parent)
{
    // Only a missing choice is filled in; a set the user picked earlier stays. The list itself is
    // still empty when the chooser is returned, until buildThemeList runs.
    if (!chooserDefaults().objectForKey(SelectedThemeSetKey).isValid())
        chooserDefaults().setIntegerForKey(Standard, SelectedThemeSetKey);
    auto *chooser = new VLThemeChooserController(parent);
    chooser->m_document = document;
    return chooser;
}

void VLThemeChooserController::makeWindow()
{
    auto *window = new QDialog();
    window->setObjectName(windowNibName());
    window->setWindowTitle(VLLocalizedString("Choose Theme"));
    auto *layout = new QVBoxLayout(window);

    // The four sets as one segmented row.
    auto *segments = new QHBoxLayout();
    segments->setSpacing(0);
    segments->addStretch();
    m_themeSetSelector = new QButtonGroup(window);
    m_themeSetSelector->setExclusive(true);
    // Indexed by the number of the set, so the titles must stand in the order of the enumeration
    // from Favorites to InThisFile.
    const char *titles[] = {"Favorites", "Standard", "Custom", "In this File"};
    for (int set = Favorites; set <= InThisFile; ++set) {
        auto *button = new QPushButton(VLLocalizedString(titles[set]), window);
        button->setObjectName(QStringLiteral("ThemeSet%1").arg(set));
        button->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise; turning this off leaves
        // the Return key to the OK button.
        button->setAutoDefault(false);
        // The number of the set doubles as the button's id: clicks report it, and buildThemeList
        // finds the button to check by it.
        m_themeSetSelector->addButton(button, set);
        segments->addWidget(button);
    }
    segments->addStretch();
    // idClicked reports clicks by the user and not calls of setChecked, so buildThemeList can
    // check a button without starting another reload.
    connect(m_themeSetSelector, &QButtonGroup::idClicked, this, [this](int set) { changeDisplayedThemeSet(set); });
    layout->addLayout(segments);

    m_collectionView = new VLThemeCollectionView(window);
    m_collectionView->setObjectName(QStringLiteral("ThemeCollectionView"));
    m_collectionView->setModel(m_model);
    m_collectionView->setItemDelegate(m_delegate);
    m_collectionView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_collectionView, &VLThemeCollectionView::itemClicked, this,
            [this](int row) { useTheme(m_model->itemAt(row)); });
    connect(m_collectionView, &QWidget::customContextMenuRequested, this, &VLThemeChooserController::showItemMenu);
    layout->addWidget(m_collectionView, 1);

    auto *bottom = new QHBoxLayout();
    auto *reset = new QPushButton(VLLocalizedString("Reset Map to Theme"), window);
    reset->setObjectName(QStringLiteral("ResetToTheme"));
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] { resetToTheme(); });
    bottom->addWidget(reset);
    bottom->addStretch();
    bottom->addWidget(new QLabel(VLLocalizedString("Zoom"), window));
    m_zoomSlider = new QSlider(Qt::Horizontal, window);
    m_zoomSlider->setObjectName(QStringLiteral("ThemeZoom"));
    // The range is set before valueChanged is connected. It lifts the slider from 0 to 50, and a
    // connected handler could take that for a user's change and store 0.5 over the saved zoom
    // before the constructor reads it.
    m_zoomSlider->setRange(MinimumZoom, MaximumZoom);
    m_zoomSlider->setFixedWidth(120);
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int value) {
        // Passes over a value the zoom already has: at a factor of 1.25 the value 125 does
        // nothing, while 126 calls setZoomFactor with 1.26.
        if (int(std::lround(m_zoomFactor * 100)) != value)
            setZoomFactor(float(value) / 100.0f);
    });
    bottom->addWidget(m_zoomSlider);
    bottom->addStretch();
    auto *ok = new QPushButton(VLLocalizedString("OK"), window);
    // The name the window's choosers share for the button that ends them.
    ok->setObjectName(QStringLiteral("Done"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OK(); });
    bottom->addWidget(ok);
    layout->addLayout(bottom);

    window->resize(720, 520);
    setWindow(window);
}

// --- The cache ------------------------------------------------------------------------------

QHash<QString, VLThemeModelItemPtr> &VLThemeChooserController::sharedCachedThemeItems()
{
    // Hands out the live cache, not a copy: what a caller inserts or removes changes the lookups
    // of every chooser.
    return chooserState().cache;
}

bool VLThemeChooserController::loadedBuiltInThemes()
{
    return chooserState().loadedBuiltInThemes;
}

bool VLThemeChooserController::loadedCustomThemes()
{
    return chooserState().loadedCustomThemes;
}

void VLThemeChooserController::resetSharedThemeCache()
{
    // Clears the items and both flags together. Flags left set over an empty cache would make
    // addFileSet list nothing. Items still listed in a chooser live on through its model's shared
    // pointers.
    chooserState() = ChooserCacheState();
}

QString VLThemeChooserController::defaultThemeId()
{
    const QVariant stored = chooserDefaults().objectForKey(DefaultThemeIdKey);
    // An identifier stored by setAsDefault wins; without one the built-in default theme is the
    // default.
    return stored.isValid() ? stored.toString() : VLDefaultThemeId;
}

// --- Building the list ----------------------------------------------------------------------

void VLThemeChooserController::addItem(const VLThemeModelItemPtr &item)
{
    if (item)
        m_model->appendItem(item);
}

// Looks in the cache first, then makes the default item, then searches the built-in and the custom
// folder, each only while its flag is unset. A theme found on disk is cached, so the next lookup
// needs no file. Null means that no readable theme has the identifier; addFavorites and
// addInThisFile both handle that case.
VLThemeModelItemPtr VLThemeChooserController::findThemeItemById(const QString &identifier)
{
    if (const VLThemeModelItemPtr cached = chooserState().cache.value(identifier))
        return cached;
    if (identifier == VLDefaultThemeId)
        return cacheItem(makeDefaultItem());
    if (!chooserState().loadedBuiltInThemes) {
        for (const QFileInfo &file : themeFilesIn(VLDTheme::builtInThemesFolder())) {
            // Reads just the identifier of each file; the full and costlier makeFileItem runs only
            // for the one that matches.
            const QString found = VLDTheme::readThemeIdFromThemeAtPath(file.absoluteFilePath());
            if (found.isNull()) {
                VLLogError(
                    QStringLiteral("Unable to read built in theme id from file %1").arg(file.absoluteFilePath()));
                continue;
            }
            if (found == identifier)
                return cacheItem(makeFileItem(file, VLThemeModelItem::BuiltIn));
        }
    }
    // Only an identifier shaped like a UUID can name a custom theme's file.
    if (!chooserState().loadedCustomThemes && VLDTheme::isUUIDShaped(identifier)) {
        for (const QFileInfo &file : themeFilesIn(VLDTheme::userThemesFolder())) {
            // A custom theme is found by its file name without opening other files: the name
            // before the last suffix must equal the identifier.
            if (file.completeBaseName() == identifier)
                return cacheItem(makeFileItem(file, VLThemeModelItem::Custom));
        }
    }
    return nullptr;
}

void VLThemeChooserController::addFavorites()
{
    chooserDefaults().synchronize();
    QStringList favourites = chooserDefaults().stringArrayForKey(FavoriteThemeIdsKey);
    // Collected apart, because removing from the list while the loop walks it would invalidate the
    // loop's iterators. With A, B and C stored and B not found, A and C are listed and then stored
    // as the new favourites.
    QStringList missing;
    for (const QString &identifier : std::as_const(favourites)) {
        if (const VLThemeModelItemPtr item = findThemeItemById(identifier)) {
            addItem(item);
        } else {
            VLLogWarn(QStringLiteral("Could not find favorite by id %1").arg(identifier));
            missing.append(identifier);
        }
    }
    if (missing.isEmpty())
        return;
    for (const QString &identifier : std::as_const(missing))
        favourites.removeAll(identifier);
    chooserDefaults().setObjectForKey(favourites, FavoriteThemeIdsKey);
    chooserDefaults().synchronize();
}

void VLThemeChooserController::addFileSet(int source)
{
    const bool builtIn = source == VLThemeModelItem::BuiltIn;
    // A reference into the shared state, so setting it at the end marks the folder as read for
    // every chooser.
    bool &loaded = builtIn ? chooserState().loadedBuiltInThemes : chooserState().loadedCustomThemes;
    QList<VLThemeModelItemPtr> items;
    if (loaded) {
        // The cache holds both kinds of themes, so the source picks out those of this set. Its
        // order is arbitrary, which is why the items are sorted by name before they are listed.
        for (const VLThemeModelItemPtr &item : std::as_const(chooserState().cache))
            if (item->themeSource == source)
                items.append(item);
    } else {
        // Items a favourite or another document's theme brought in already
        // are kept, with their thumbnails.
        if (builtIn) {
            // The default theme has no file in the folder loop, so it is put in by hand. A cached
            // item is preferred because it may already carry its thumbnail.
            const VLThemeModelItemPtr defaultItem = chooserState().cache.value(VLDefaultThemeId);
            items.append(defaultItem ? defaultItem : cacheItem(makeDefaultItem()));
        }
        const QString folder = builtIn ? VLDTheme::builtInThemesFolder() : VLDTheme::userThemesFolder();
        for (const QFileInfo &file : themeFilesIn(folder)) {
            // The path is tried before reading the file. A file that cannot be read gives null and
            // is left out, while the rest of the folder is still listed.
            VLThemeModelItemPtr item = cachedItemAtPath(file.absoluteFilePath());
            if (!item)
                item = cacheItem(makeFileItem(file, source));
            if (item)
                items.append(item);
        }
        // Also when the folder is missing: the set is then empty.
        loaded = true;
    }
    sortByName(items);
    for (const VLThemeModelItemPtr &item : std::as_const(items))
        addItem(item);
}

void VLThemeChooserController::addInThisFile()
{
    if (!m_document)
        return;
    // Lists a theme once however many maps use it: three maps, two with theme T and one without a
    // theme, give two items, T and the default.
    QSet<QString> listed;
    for (const auto &map : m_document->maps()) {
        const std::shared_ptr<VLDTheme> theme = map->theme();
        const QString identifier = theme ? theme->vlObjectId() : VLDefaultThemeId;
        if (listed.contains(identifier))
            continue;
        listed.insert(identifier);
        // A map without a theme always ends here, because the lookup makes the default item when
        // it is not cached. Below this point theme is therefore not null.
        if (const VLThemeModelItemPtr known = findThemeItemById(identifier)) {
            addItem(known);
            continue;
        }
        // A theme only this document holds: its thumbnail is drawn from a
        // copy, never from the document's own theme object.
        auto item = std::make_shared<VLThemeModelItem>();
        item->themeName = theme->name();
        item->themeSource = VLThemeModelItem::InThisFile;
        item->themeId = identifier;
        item->thumbnailForm = theme->dictionaryRepresentation();
        item->thumbnailForm.remove(VLDataObject::DocAddressKey);
        addItem(item);
    }
}

void VLThemeChooserController::buildThemeList()
{
    // Starts from an empty list, since the helpers below only append. The default marks and the
    // selection come after them, as both work on the items just listed.
    m_model->setItems({});
    const qint64 set = chooserDefaults().integerForKey(SelectedThemeSetKey);
    if (m_themeSetSelector) {
        // A stored number that belongs to no set has no button, and the switch below then leaves
        // the list empty.
        if (QAbstractButton *button = m_themeSetSelector->button(int(set)))
            button->setChecked(true);
    }
    switch (set) {
    case Favorites:
        addFavorites();
        break;
    case Standard:
        addFileSet(VLThemeModelItem::BuiltIn);
        break;
    case Custom:
        addFileSet(VLThemeModelItem::Custom);
        break;
    case InThisFile:
        addInThisFile();
        break;
    default:
        break;
    }
    const QString defaultId = defaultThemeId();
    // Computed anew on each build, because cached items outlive a change of the default theme and
    // would keep an old mark.
    for (const VLThemeModelItemPtr &item : m_model->items())
        item->isDefaultTheme = item->themeId == defaultId;

    VLDMap *map = m_document ? m_document->selectedMap() : nullptr;
    if (!map)
        return;
    for (const VLThemeModelItemPtr &item : m_model->items()) {
        const bool matches = map->theme() ? item->themeId == map->theme()->vlObjectId() : item->themePath.isEmpty();
        if (matches) {
            selectItem(item);
            break;
        }
    }
}

void VLThemeChooserController::selectItem(const VLThemeModelItemPtr &item)
{
    // The row is looked up by the item's address, so an equal item from elsewhere is not enough.
    // An item that is not in the list leaves the selection alone.
    const int row = m_model->rowOf(item.get());
    if (row < 0 || !m_collectionView)
        return;
    m_collectionView->selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_collectionView->setCurrentIndex(m_model->index(row));
}

VLThemeModelItemPtr VLThemeChooserController::selectedItem() const
{
    if (!m_collectionView || !m_collectionView->selectionModel())
        return nullptr;
    const QModelIndexList rows = m_collectionView->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : m_model->itemAt(rows.first().row());
}

QAbstractButton *VLThemeChooserController::themeSetButton(int set) const
{
    return m_themeSetSelector ? m_themeSetSelector->button(set) : nullptr;
}

void VLThemeChooserController::prepareForDocumentClosing()
{
    // Observation ends first, so a later notification cannot rebuild the list from a closing
    // document. With the pointer cleared below, useTheme, resetToTheme and addInThisFile find no
    // document and change nothing.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
    if (QDialog *sheet = window(); sheet && sheet->isVisible())
        sheet->reject();
    m_document = nullptr;
}

// --- Thumbnails -----------------------------------------------------------------------------

void VLThemeChooserController::requestThumbnail(const VLThemeModelItemPtr &item)
{
    // The flag stays set after the request, so an item asks once, however often the delegate
    // signals that its thumbnail is missing.
    if (!item || item->thumbnailRequested)
        return;
    item->thumbnailRequested = true;
    VLThemeThumbnailQueue::sharedQueue().requestThumbnail(item->themeId, item->thumbnailForm);
}

void VLThemeChooserController::thumbnailReady(const QString &key, const QImage &image)
{
    // The cached item (shared by every chooser) and this list's own items.
    if (const VLThemeModelItemPtr cached = chooserState().cache.value(key); cached && cached->image.isNull())
        cached->image = image;
    // Items made by addInThisFile are not in the cache, so the list has to be searched as well. A
    // cached item in the list is the same object and already has its image by now; the null check
    // skips it.
    for (const VLThemeModelItemPtr &item : m_model->items()) {
        if (item->themeId == key && item->image.isNull())
            item->image = image;
    }
    m_model->itemChanged(key);
}

// --- Commands -------------------------------------------------------------------------------

void VLThemeChooserController::reloadThemeData(const VLNotification &)
{
    buildThemeList();
}

void VLThemeChooserController::forceReloadCusomThemes(const VLNotification &)
{
    // The flag is cleared along with the items; otherwise addFileSet would believe the folder read
    // and show an empty Custom set. Built-in items stay, with their thumbnails.
    chooserState().loadedCustomThemes = false;
    for (auto it = chooserState().cache.begin(); it != chooserState().cache.end();) {
        // erase returns the next position, so the iterator moves on by hand only when the item is
        // kept.
        if ((*it)->themeSource == VLThemeModelItem::Custom)
            it = chooserState().cache.erase(it);
        else
            ++it;
    }
    buildThemeList();
}

void VLThemeChooserController::changeDisplayedThemeSet(int set)
{
    // Stored before posting, because buildThemeList reads the set from the defaults. The setting
    // is shared, so other observing choosers switch to the same set.
    chooserDefaults().setIntegerForKey(set, SelectedThemeSetKey);
    VLNotificationCenter::defaultCenter().postNotificationName(VLReloadThemeData);
}

// Tries the cheapest source first: no theme object for the default, then a theme the document
// already holds, and only then a new one read from the file or from the dictionary form. Without a
// selected map nothing changes, not even the selection.
void VLThemeChooserController::useTheme(const VLThemeModelItemPtr &item)
{
    VLDMap *map = m_document ? m_document->selectedMap() : nullptr;
    if (!item || !map)
        return;
    selectItem(item);
    if (item->themeId == VLDefaultThemeId) {
        // A map without a theme object stands for the default theme; addInThisFile and
        // buildThemeList read a null theme the same way.
        map->setTheme(nullptr);
        return;
    }
    // The document's own theme of that identifier, also for a theme found
    // only in this document (whose item carries no dictionary form).
    if (const std::shared_ptr<VLDTheme> held = m_document->sharedTheme(item->themeId)) {
        map->setTheme(held);
        return;
    }
    // Reached when the document no longer holds a theme that was listed from it: there is neither
    // a file nor a dictionary to build it from, so the map falls back to the default.
    if (item->dictionaryRepresentation.isEmpty()) {
        map->setTheme(nullptr);
        return;
    }
    VLPersistentDocument *persistent = m_document->persistentDocument();
    const std::shared_ptr<VLDTheme> theme = VLDTheme::initWithDocument(persistent);
    // A theme file is read again into this document, so that the images it
    // uses come with it; the dictionary form is the fallback.
    if (item->themePath.isEmpty() || !theme->populateFromFileAtPath(item->themePath)) {
        theme->populateFromDictionary(item->dictionaryRepresentation, true, persistent);
        // Set after populating, so that populating cannot overwrite it.
        theme->setVlObjectId(item->dictionaryRepresentation.value(OriginalObjectIdKey).toString());
    }
    // Assigned only once the theme is filled, so the map never gets a half-built one.
    map->setTheme(theme);
}

void VLThemeChooserController::resetToTheme()
{
    VLAlert alert;
    alert.messageText = VLLocalizedString("Reset Map to Theme");
    alert.informativeText = VLLocalizedString(
        "This will remove any custom settings of the shapes, colors and connection lines on this Mind Map.\n\n"
        "Do you want to reset all topics on this Mind Map to the theme default?");
    alert.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("No")};
    if (VLAlertPresenter::sharedPresenter()->runModal(alert) != VLAlertPresenter::FirstButtonReturn)
        return;
    // The map is looked up after the alert has closed, since the selection or the document may
    // have changed while it was open.
    if (VLDMap *map = m_document ? m_document->selectedMap() : nullptr)
        map->resetStyles();
}

void VLThemeChooserController::toggleFavorite(const VLThemeModelItemPtr &item)
{
    if (!item)
        return;
    QStringList favourites = chooserDefaults().stringArrayForKey(FavoriteThemeIdsKey);
    if (favourites.contains(item->themeId))
        favourites.removeAll(item->themeId);
    else
        favourites.prepend(item->themeId);
    chooserDefaults().setObjectForKey(favourites, FavoriteThemeIdsKey);
    chooserDefaults().synchronize();
    // The other sets list the same items whether or not they are favourites, so only the Favorites
    // set needs a rebuild.
    if (chooserDefaults().integerForKey(SelectedThemeSetKey) == Favorites)
        VLNotificationCenter::defaultCenter().postNotificationName(VLReloadThemeData);
}

void VLThemeChooserController::setAsDefault(const VLThemeModelItemPtr &item)
{
    if (!item)
        return;
    chooserDefaults().setObjectForKey(item->themeId, DefaultThemeIdKey);
    chooserDefaults().synchronize();
    // Posted whichever set is shown, because the mark of the default theme may have to move in any
    // of them.
    VLNotificationCenter::defaultCenter().postNotificationName(VLReloadThemeData);
}

void VLThemeChooserController::OK()
{
    if (QDialog *sheet = window())
        sheet->accept();
}

// The one place where the zoom changes, for the stored value at start as well as for the slider.
// It keeps the field, the defaults, the delegate, the grid and the slider in step.
void VLThemeChooserController::setZoomFactor(float zoom)
{
    // Limits the factor to 0.5 to 2.0, so a stored 3.0 becomes 2.0 and is written back as such.
    zoom = std::clamp(zoom, MinimumZoom / 100.0f, MaximumZoom / 100.0f);
    m_zoomFactor = zoom;
    chooserDefaults().setFloatForKey(zoom, ZoomFactorKey);
    m_delegate->setZoomFactor(zoom);
    if (m_collectionView) {
        m_collectionView->setGridSize(VLThemeItemDelegate::itemSizeForZoom(zoom));
        m_collectionView->doItemsLayout();
    }
    if (m_zoomSlider) {
        // The blocker keeps this update from coming back through valueChanged as if the user had
        // moved the slider.
        const QSignalBlocker quiet(m_zoomSlider);
        m_zoomSlider->setValue(int(std::lround(zoom * 100)));
    }
}

// --- The item menu --------------------------------------------------------------------------

void VLThemeChooserController::setLibraryAction(VLThemeItemCommand command,
                                                std::function<void(const VLThemeModelItemPtr &)> action)
{
    // A second action for the same command replaces the first. A command without an action still
    // appears in the menu, but disabled.
    m_libraryActions.insert(int(command), std::move(action));
}

// Builds a new menu on each call, so checks and enabled states match the moment it opens. Without
// an item the menu is empty. The caller sees to its deletion, through the parent or as
// showItemMenu does.
QMenu *VLThemeChooserController::menuForItem(const VLThemeModelItemPtr &item, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!item)
        return menu;
    const VLPersistentDocument *current =
        VLApplication::sharedApplication() ? VLApplication::sharedApplication()->currentDocument() : nullptr;
    const bool editing = current && current->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
    const QString defaultId = defaultThemeId();
    // The actions run later, from the open menu. They hold the item by shared pointer, so a list
    // rebuilt meanwhile cannot free it, and the guarded pointer turns them into no-ops if the
    // chooser is gone.
    QPointer<VLThemeChooserController> self(this);
    const auto add = [&](VLThemeItemCommand command, const char *title, std::function<void()> run) {
        QAction *action = menu->addAction(VLLocalizedString(title));
        // An entry needs both: the rules must allow the command for this item, and there must be
        // something to run.
        action->setEnabled(VLThemeItemCommandEnabled(command, *item, defaultId, editing) && run);
        if (run)
            connect(action, &QAction::triggered, this, [run] { run(); });
        return action;
    };
    add(VLThemeItemCommand::UseTheme, "Use Theme", [self, item] {
        if (self)
            self->useTheme(item);
    });
    QAction *favourite = add(VLThemeItemCommand::ToggleFavorite, "Favorite", [self, item] {
        if (self)
            self->toggleFavorite(item);
    });
    favourite->setCheckable(true);
    favourite->setChecked(chooserDefaults().stringArrayForKey(FavoriteThemeIdsKey).contains(item->themeId));
    add(VLThemeItemCommand::SetAsDefault, "Set as Default for New Maps", [self, item] {
        if (self)
            self->setAsDefault(item);
    });
    menu->addSeparator();
    const struct
    {
        VLThemeItemCommand command;
        const char *title;
    } library[] = {{VLThemeItemCommand::SaveTheme, "Save Theme..."},
                   {VLThemeItemCommand::EditTheme, "Edit Theme"},
                   {VLThemeItemCommand::DeleteTheme, "Delete Theme"},
                   {VLThemeItemCommand::ExportTheme, "Export Theme..."}};
    for (const auto &entry : library) {
        const auto action = m_libraryActions.value(int(entry.command));
        // A missing action is passed on as an empty function, which add shows as a disabled entry.
        // Wrapping it in a lambda regardless would enable an entry that fails when called.
        add(entry.command, entry.title, action ? std::function<void()>([action, item] { action(item); }) : nullptr);
    }
    return menu;
}

void VLThemeChooserController::showItemMenu(const QPoint &at)
{
    if (!m_collectionView)
        return;
    // Where no item lies under the pointer the index is invalid and its row is -1; without an item
    // no menu opens.
    const VLThemeModelItemPtr item = m_model->itemAt(m_collectionView->indexAt(at).row());
    if (!item)
        return;
    QMenu *menu = menuForItem(item, m_collectionView);
    // popup returns while the menu is still open, so it cannot be deleted here and deletes itself
    // on closing. Without this, each right click would leave a menu behind until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // For a scroll area the requested position is relative to the viewport, so it is mapped from
    // there and not from the view with its frame.
    menu->popup(m_collectionView->viewport()->mapToGlobal(at));
}
