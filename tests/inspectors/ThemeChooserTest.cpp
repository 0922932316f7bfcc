// The theme chooser: its four sets built from the shipped and custom theme
// files, the document and the user's favourites; the shared cache; using,
// resetting and marking themes; the thumbnails and the item frames.
#include "model/MapDocumentFixture.h"

#include "inspectors/VLThemeChooserController.h"
#include "inspectors/VLThemeThumbnails.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLError.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedColor.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>

#include <memory>

namespace {

using Chooser = VLThemeChooserController;
using Item = VLThemeModelItem;

// SetUp and TearDown remove each of these keys, so a test starts without stored choices. A test
// that stores another key must add it here, or its value stays behind for the tests that run after
// it.
const QStringList ChooserKeys = {"SelectedThemeSet", "FavoriteThemeIds", "DefaultThemeId", "ThemeSelectorZoomFactor"};

VLUserDefaults &chooserDefaults()
{
    return VLUserDefaults::standardUserDefaults();
}

// The shipped theme files as the build installs them.
const QStringList ShippedNames = {"Business", "Forest", "Midnight", "Presentation", "Rainbow", "Simple"};

// The name goes in without its extension. It must be one that has a file; the theme called Default
// has none, and its item carries an empty path.
QString shippedPath(const QString &name)
{
    return QDir(VLDTheme::builtInThemesFolder()).filePath(name + QStringLiteral(".vltheme"));
}

// The order of the items is kept, so comparing the result checks the sorting of a list as well as
// its contents.
QStringList namesOf(const QList<VLThemeModelItemPtr> &items)
{
    QStringList names;
    for (const auto &item : items)
        names.append(item->themeName);
    return names;
}

// The theme cache, the user defaults and the user themes folder outlive a single test. They are
// therefore cleared both before and after each one, and the chooser is built only once they are
// empty.
struct ThemeChooserTest : modeltest::MapDocumentFixture
{
    std::unique_ptr<Chooser> chooser;

    // Runs once, before the first test of the suite.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }
    void SetUp() override
    {
        // The base comes first because the chooser below is built on its root.
        MapDocumentFixture::SetUp();
        for (const QString &key : ChooserKeys)
            chooserDefaults().removeObjectForKey(key);
        // The cache is static and would otherwise hand this test the items and the loaded flags of
        // the one before.
        Chooser::resetSharedThemeCache();
        // This removes the folder itself and not just its files. The custom theme test starts from
        // that state.
        QDir(VLDTheme::userThemesFolder()).removeRecursively();
        chooser.reset(Chooser::initWithDocument(root.get()));
    }
    void TearDown() override
    {
        // The chooser was given a bare pointer to the root, so it goes before the base fixture
        // takes the document down.
        chooser.reset();
        QDir(VLDTheme::userThemesFolder()).removeRecursively();
        for (const QString &key : ChooserKeys)
            chooserDefaults().removeObjectForKey(key);
        Chooser::resetSharedThemeCache();
        MapDocumentFixture::TearDown();
    }

    // The shown set is not passed to the chooser: buildThemeList reads it from the user defaults,
    // so the value has to be stored first.
    void show(int set)
    {
        chooserDefaults().setIntegerForKey(set, "SelectedThemeSet");
        chooser->buildThemeList();
    }
    // Searches only the set shown at the moment and gives null for any other name. Most callers
    // use the result at once, so the right set must have been built before.
    VLThemeModelItemPtr item(const QString &name) const
    {
        for (const auto &item : chooser->themeItemsArray())
            if (item->themeName == name)
                return item;
        return nullptr;
    }
    // A custom theme file, a copy of a shipped one under a new identifier and name.
    QString saveCustomTheme(const QString &name)
    {
        const auto theme = VLDTheme::initWithDocument(&document);
        // An ASSERT cannot be used here, since it returns without a value and this method returns
        // a string.
        EXPECT_TRUE(theme->populateFromFileAtPath(shippedPath("Midnight")));
        // The copy arrives with the identifier of Midnight. Without a new one it could not be told
        // from the shipped theme.
        theme->setVlObjectId(VLDataObject::generateUUID());
        theme->setName(name);
        VLError error;
        EXPECT_TRUE(theme->saveAsCustomThemeWithError(&error, &document));
        // The identifier is also the base name of the saved file, which the tests use to find it
        // in the user folder.
        return theme->vlObjectId();
    }
    bool logged(const QString &message) const { return memory->messages().contains(message); }
};

// --- The sets -----------------------------------------------------------------------------

TEST_F(ThemeChooserTest, AFreshUserSeesTheStandardSetSortedWithTheDefaultMarkedAndSelected)
{
    // SetUp removed the key, so this 1 is not a choice left by an earlier test.
    EXPECT_EQ(chooserDefaults().integerForKey("SelectedThemeSet"), 1);
    chooser->buildThemeList();
    // Default has no file and is added by hand. After sorting, it stands second of seven, between
    // Business and Forest.
    QStringList expected = ShippedNames;
    expected.append("Default");
    expected.sort();
    EXPECT_EQ(namesOf(chooser->themeItemsArray()), expected);
    for (const auto &entry : chooser->themeItemsArray()) {
        // Comparing two truth values checks both sides in one loop: Default must carry the mark
        // and the other six must not.
        EXPECT_EQ(entry->isDefaultTheme, entry->themeName == "Default") << entry->themeName.toStdString();
        EXPECT_EQ(entry->themeSource, int(Item::BuiltIn));
        EXPECT_EQ(entry->themePath.isEmpty(), entry->themeName == "Default");
        EXPECT_EQ(entry->dictionaryRepresentation.value("originalObjectId").toString(), entry->themeId);
    }
    EXPECT_EQ(item("Default")->themeId, VLDefaultThemeId);
    // This compares pointers, so the selection has to be the listed item itself and not an equal
    // one.
    EXPECT_EQ(chooser->selectedItem(), item("Default"));
    EXPECT_TRUE(Chooser::loadedBuiltInThemes());

    // A rebuild comes from the cache: the same items, no file read again.
    const QList<VLThemeModelItemPtr> first = chooser->themeItemsArray();
    // With the file moved away, a chooser that read the folder again would lose Forest. The file
    // is put back before the expectation, because other tests need the shipped folder whole.
    QFile::rename(shippedPath("Forest"), shippedPath("Forest") + ".away");
    chooser->buildThemeList();
    QFile::rename(shippedPath("Forest") + ".away", shippedPath("Forest"));
    EXPECT_EQ(chooser->themeItemsArray(), first);
}

TEST_F(ThemeChooserTest, FavouritesKeepTheirOrderAndLoseIdentifiersFoundNowhere)
{
    // The identifiers are read straight from the files, so no list needs to be built before the
    // favourites are stored.
    const QString forest = VLDTheme::readThemeIdFromThemeAtPath(shippedPath("Forest"));
    const QString simple = VLDTheme::readThemeIdFromThemeAtPath(shippedPath("Simple"));
    const QString custom = saveCustomTheme("Mine");
    // Found only in some document: not a favourite anyone can show.
    const QString elsewhere = VLDataObject::generateUUID();
    // Only an identifier shaped like a UUID may name a file.
    const QDir folder(VLDTheme::userThemesFolder());
    // A readable file now exists under the name plain, so a missing file cannot be the reason that
    // this identifier is dropped below.
    ASSERT_TRUE(QFile::copy(folder.filePath(custom + ".vltheme"), folder.filePath("plain.vltheme")));
    chooserDefaults().setObjectForKey(QStringList{simple, elsewhere, custom, "plain", VLDefaultThemeId, forest},
                                      "FavoriteThemeIds");

    show(Chooser::Favorites);
    // Of six stored identifiers four remain, in the stored order. Sorted by name they would read
    // Default, Forest, Mine, Simple.
    EXPECT_EQ(namesOf(chooser->themeItemsArray()), (QStringList{"Simple", "Mine", "Default", "Forest"}));
    EXPECT_EQ(item("Mine")->themeSource, int(Item::Custom));
    EXPECT_TRUE(logged("Could not find favorite by id " + elsewhere));
    EXPECT_TRUE(logged("Could not find favorite by id plain"));
    // Building the set also writes the shortened list back, so the two unknown identifiers are
    // gone from the user defaults too.
    EXPECT_EQ(chooserDefaults().stringArrayForKey("FavoriteThemeIds"),
              (QStringList{simple, custom, VLDefaultThemeId, forest}));

    // A new favourite goes first; toggling again takes it out.
    const auto midnight = Chooser::sharedCachedThemeItems().value(forest);
    chooser->toggleFavorite(item("Default"));
    EXPECT_EQ(namesOf(chooser->themeItemsArray()), (QStringList{"Simple", "Mine", "Forest"}));
    chooser->toggleFavorite(item("Forest"));
    // The variable holds the item of Forest, looked up by that identifier. It was taken from the
    // cache beforehand because Forest has just left the shown list, where item() would now find
    // null. Simple, Mine thus becomes Forest, Simple, Mine.
    chooser->toggleFavorite(midnight);
    EXPECT_EQ(namesOf(chooser->themeItemsArray()), (QStringList{"Forest", "Simple", "Mine"}));
}

TEST_F(ThemeChooserTest, CustomThemesComeFromTheUserFolderOnlyAndAgainAfterAForcedReload)
{
    // No folder: nothing, silently, and the set counts as loaded.
    show(Chooser::Custom);
    EXPECT_TRUE(chooser->themeItemsArray().isEmpty());
    // An empty result counts as loaded as well, which is why the theme saved next does not appear
    // on a plain rebuild.
    EXPECT_TRUE(Chooser::loadedCustomThemes());

    const QString mine = saveCustomTheme("Mine");
    chooser->buildThemeList();
    EXPECT_TRUE(chooser->themeItemsArray().isEmpty()) << "the cache answers until a forced reload";

    // Beside the good file: a damaged one, one with another extension and one in a subfolder.
    const QDir folder(VLDTheme::userThemesFolder());
    // The name is a proper UUID with the right extension, so only the contents can make this file
    // fail.
    QFile damaged(folder.filePath(VLDataObject::generateUUID() + ".vltheme"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a zip");
    damaged.close();
    // This copy and the nested one have good contents. What sets them apart from the listed file
    // is the extension here and the folder there.
    QFile::copy(folder.filePath(mine + ".vltheme"), folder.filePath(mine + ".vltheme.bak"));
    folder.mkpath("nested");
    QFile::copy(folder.filePath(mine + ".vltheme"), folder.filePath("nested/" + mine + ".vltheme"));

    // The chooser listens for this notification and has rebuilt its list by the time the call
    // returns; the test neither calls buildThemeList nor processes events.
    VLNotificationCenter::defaultCenter().postNotificationName(VLForceReloadCustomThemes);
    EXPECT_EQ(namesOf(chooser->themeItemsArray()), QStringList{"Mine"});
    EXPECT_EQ(item("Mine")->themeSource, int(Item::Custom));
    EXPECT_EQ(item("Mine")->themeId, mine);
    EXPECT_TRUE(item("Mine")->lastModDate.isValid());
    EXPECT_TRUE(logged("Could not load the contents of theme " + damaged.fileName()));
}

TEST_F(ThemeChooserTest, InThisFileListsEachThemeOnceAndShippedOnesAsTheirCachedItems)
{
    // Map 1 and 2 share a theme only this document holds; map 3 has a
    // shipped theme, map 4 the built-in default.
    const auto own = VLDTheme::initWithDocument(&document);
    ASSERT_TRUE(own->populateFromFileAtPath(shippedPath("Rainbow")));
    // The new identifier makes this a theme of the document alone. The Forest theme below keeps
    // the one from its file and is therefore listed as the shipped item.
    own->setVlObjectId(VLDataObject::generateUUID());
    own->setName("Ours");
    map->setTheme(own);
    root->createMap()->setTheme(own);
    const auto forest = VLDTheme::initWithDocument(&document);
    ASSERT_TRUE(forest->populateFromFileAtPath(shippedPath("Forest")));
    root->createMap()->setTheme(forest);
    // No theme is set on this map, and it is the one that brings Default into the list.
    root->createMap();
    // The selected item follows the selected map, so this choice decides that Ours is selected
    // below.
    root->setSelectedMap(map.get());

    show(Chooser::InThisFile);
    // The list follows the order of the maps and is not sorted like the standard set, which would
    // put Default first. Ours appears once although two maps use it.
    EXPECT_EQ(namesOf(chooser->themeItemsArray()), (QStringList{"Ours", "Forest", "Default"}));
    EXPECT_EQ(item("Ours")->themeSource, int(Item::InThisFile));
    EXPECT_TRUE(item("Ours")->dictionaryRepresentation.isEmpty());
    // The cache serves every chooser, so a theme that belongs to one document stays out of it.
    EXPECT_FALSE(Chooser::sharedCachedThemeItems().contains(own->vlObjectId()));
    EXPECT_EQ(item("Forest")->themeSource, int(Item::BuiltIn));
    EXPECT_EQ(Chooser::sharedCachedThemeItems().value(forest->vlObjectId()), item("Forest"));
    EXPECT_EQ(chooser->selectedItem(), item("Ours"));

    // Using the document's own theme gives a map that very theme, not a copy.
    root->setSelectedMap(root->maps().at(3).get());
    // Index 3 is the fourth map, which had no theme of its own until now.
    chooser->useTheme(item("Ours"));
    EXPECT_EQ(root->maps().at(3)->theme(), own);
}

// --- Using themes -------------------------------------------------------------------------

TEST_F(ThemeChooserTest, UsingAThemeCopiesItOnceReusesItAndUndoesThroughTheMapsSetter)
{
    chooser->buildThemeList();
    const int themesBefore = int(root->themes().size());
    chooser->useTheme(item("Midnight"));
    ASSERT_TRUE(map->theme());
    // The copy in the document keeps the shipped identifier, by which a second use can recognise
    // it.
    EXPECT_EQ(map->theme()->vlObjectId(), item("Midnight")->themeId);
    EXPECT_EQ(map->theme()->name(), "Midnight");
    EXPECT_EQ(chooser->selectedItem(), item("Midnight"));
    const auto copy = map->theme();

    // A second map gets the theme the document now holds.
    const auto second = root->createMap();
    root->setSelectedMap(second.get());
    chooser->useTheme(item("Midnight"));
    EXPECT_EQ(second->theme(), copy);
    // Two uses have added one theme: the first made the copy and the second found it.
    EXPECT_EQ(int(root->themes().size()), themesBefore + 1);

    // The default clears the theme; undo steps back through each change.
    root->setSelectedMap(map.get());
    // Events are processed before and after the next change so that it stands alone for undo. One
    // step then brings back Midnight and not the state before it.
    vltest::processEvents();
    chooser->useTheme(item("Default"));
    // Clearing does not leave a null theme: the map then answers with the default one.
    ASSERT_TRUE(map->theme());
    EXPECT_EQ(map->theme()->vlObjectId(), VLDefaultThemeId);
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(map->theme(), copy);
}

TEST_F(ThemeChooserTest, ResetAsksFirstAndOnlyYesResetsTheTopics)
{
    auto alerts = std::make_shared<VLScriptedAlertPresenter>();
    // The presenter answers from a queue, so each answer has to be in place before resetToTheme
    // asks for it.
    VLAlertPresenter::setSharedPresenter(alerts);
    const auto child = central->createChildOfType(VLDTopicNode::TopicType, "Child");
    child->view()->setShapeType(3);
    // The topic must have a shape of its own at the start, or the last expectation would hold
    // without any reset.
    ASSERT_TRUE(!child->view()->shapeStyle()->shapeType().isEmpty());

    alerts->enqueueAnswerWithTitle("No");
    chooser->resetToTheme();
    EXPECT_TRUE(!child->view()->shapeStyle()->shapeType().isEmpty());
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert asked = alerts->shownAlerts().first();
    EXPECT_EQ(asked.messageText, "Reset Map to Theme");
    EXPECT_EQ(asked.buttonTitles, (QStringList{"Yes", "No"}));
    EXPECT_TRUE(asked.informativeText.startsWith("This will remove any custom settings"));

    alerts->enqueueAnswerWithTitle("Yes");
    chooser->resetToTheme();
    // An empty shape type means that the topic's own setting is gone.
    EXPECT_FALSE(!child->view()->shapeStyle()->shapeType().isEmpty());
}

TEST_F(ThemeChooserTest, SettingADefaultMovesTheMarkInEveryChooserAndTheMenuFollows)
{
    std::unique_ptr<Chooser> other(Chooser::initWithDocument(root.get()));
    chooser->buildThemeList();
    other->buildThemeList();
    // Only the first chooser is told, and neither list is rebuilt by the test. The loop below
    // still expects the mark to have moved in both.
    chooser->setAsDefault(item("Forest"));
    EXPECT_EQ(chooserDefaults().stringForKey("DefaultThemeId"), item("Forest")->themeId);
    for (Chooser *each : {chooser.get(), other.get()}) {
        for (const auto &entry : each->themeItemsArray())
            EXPECT_EQ(entry->isDefaultTheme, entry->themeName == "Forest");
    }
    // The menu: the default cannot be made the default again; the favourite
    // mark reads the favourites as the menu opens.
    chooserDefaults().setObjectForKey(QStringList{item("Forest")->themeId}, "FavoriteThemeIds");
    // The favourite was stored directly and not through toggleFavorite, so the check mark can only
    // come from reading the defaults now. The caller owns the menu.
    std::unique_ptr<QMenu> menu(chooser->menuForItem(item("Forest"), nullptr));
    QStringList enabled, checked;
    for (QAction *action : menu->actions()) {
        // A separator is an action too and may be enabled, so it is left out.
        if (action->isEnabled() && !action->isSeparator())
            enabled.append(action->text());
        if (action->isChecked())
            checked.append(action->text());
    }
    // Forest is shipped as well as the default, so setting it as the default, deleting it and
    // exporting it are all ruled out.
    EXPECT_EQ(enabled, (QStringList{"Use Theme", "Favorite"}));
    EXPECT_EQ(checked, QStringList{"Favorite"});
}

// Which command each kind of item allows.
struct CommandCase
{
    VLThemeItemCommand command;
    int source;
    // The test turns this into identifiers: the item is always A, and the default is A when this
    // is true and B otherwise.
    bool isDefault;
    bool editingATheme;
    bool enabled;
};

class ThemeItemCommands : public ::testing::TestWithParam<CommandCase>
{};

TEST_P(ThemeItemCommands, FollowTheKindOfTheme)
{
    const CommandCase c = GetParam();
    // The rule depends on its arguments alone, so a bare item is enough and no chooser or document
    // is needed.
    Item item;
    item.themeId = "A";
    item.themeSource = c.source;
    EXPECT_EQ(VLThemeItemCommandEnabled(c.command, item, c.isDefault ? "A" : "B", c.editingATheme), c.enabled);
}

using C = VLThemeItemCommand;
// Each row gives the command, the source, whether the item is the default, whether a theme is
// being edited, and the expected answer. Rows for one command differ in the condition that decides
// it: EditTheme on a shipped theme changes from false to true once no theme is being edited. The
// last row sets both flags to show that neither blocks a favourite.
INSTANTIATE_TEST_SUITE_P(ThemeChooser, ThemeItemCommands,
                         ::testing::Values(CommandCase{C::SetAsDefault, Item::BuiltIn, false, false, true},
                                           CommandCase{C::SetAsDefault, Item::Custom, false, false, true},
                                           CommandCase{C::SetAsDefault, Item::InThisFile, false, false, false},
                                           CommandCase{C::SetAsDefault, Item::BuiltIn, true, false, false},
                                           CommandCase{C::DeleteTheme, Item::Custom, false, false, true},
                                           CommandCase{C::DeleteTheme, Item::BuiltIn, false, false, false},
                                           CommandCase{C::DeleteTheme, Item::InThisFile, false, false, false},
                                           CommandCase{C::ExportTheme, Item::BuiltIn, false, false, false},
                                           CommandCase{C::ExportTheme, Item::Custom, false, false, true},
                                           CommandCase{C::ExportTheme, Item::InThisFile, false, false, true},
                                           CommandCase{C::SaveTheme, Item::InThisFile, false, false, true},
                                           CommandCase{C::SaveTheme, Item::Custom, false, false, false},
                                           CommandCase{C::EditTheme, Item::BuiltIn, false, true, false},
                                           CommandCase{C::EditTheme, Item::BuiltIn, false, false, true},
                                           CommandCase{C::ToggleFavorite, Item::InThisFile, true, true, true}));

// --- Zoom, thumbnails and frames ------------------------------------------------------------

TEST_F(ThemeChooserTest, TheZoomAndTheShownSetSurviveANewChooserAndASetButtonRebuildsEveryChooser)
{
    const QRect view = VLThemeItemDelegate::originalViewFrame();
    const QRect image = VLThemeItemDelegate::originalImageFrame();
    EXPECT_EQ(VLThemeItemDelegate::itemSizeForZoom(1), view.size());
    // From zoom 1 to 2 the item grows by exactly one picture size, so the space around the picture
    // does not scale.
    EXPECT_EQ(VLThemeItemDelegate::itemSizeForZoom(2), view.size() + image.size());
    EXPECT_FLOAT_EQ(chooserDefaults().floatForKey("ThemeSelectorZoomFactor"), 1.0f);

    chooser->setZoomFactor(1.5f);
    EXPECT_EQ(chooser->collectionView()->gridSize(), VLThemeItemDelegate::itemSizeForZoom(1.5));
    std::unique_ptr<Chooser> later(Chooser::initWithDocument(root.get()));
    // This chooser was made after the change and was never told the factor, so it must have read
    // the stored one.
    EXPECT_FLOAT_EQ(later->zoomFactor(), 1.5f);
    // The slider counts in hundredths, so a factor of 1.5 stands at 150.
    EXPECT_EQ(later->zoomSlider()->value(), 150);

    // A set button stores the set; every chooser shows it.
    chooser->buildThemeList();
    later->buildThemeList();
    // The standard set must be showing here, or the empty list at the end would prove nothing.
    ASSERT_FALSE(later->themeItemsArray().isEmpty());
    chooser->themeSetButton(Chooser::Custom)->click();
    EXPECT_EQ(chooserDefaults().integerForKey("SelectedThemeSet"), 2);
    EXPECT_TRUE(later->themeSetButton(Chooser::Custom)->isChecked());
    // The user folder does not exist in this test, so the custom set is empty. The second chooser
    // got there without a call from the test.
    EXPECT_TRUE(later->themeItemsArray().isEmpty());
}

TEST_F(ThemeChooserTest, TheDefaultThemesThumbnailShowsTheSampleMapOverItsBaseColours)
{
    VLThemeThumbnailRenderer renderer;
    // An empty dictionary stands for the default theme.
    const QImage picture = renderer.render(QVariantMap());
    ASSERT_EQ(picture.size(), QSize(400, 400));
    // The strip holds the ten base colours of the theme's colour set.
    const auto colours = renderer.sampleMap()->derivedColorSet();
    // The ten swatches are 40 pixels apart and fill the width of 400. The sample points run from x
    // = 20 for the first to x = 380 for the last, at y = 380, away from the borders between them.
    for (int i = 0; i < 10; ++i) {
        const QColor expected = VLThemedColor::themedColorWithVariation(0, i).colorWithColorSet(colours.get());
        EXPECT_EQ(picture.pixelColor(4 + 40 * i + 16, 400 - 20), expected) << i;
    }
    vltest::processEvents();
    // An empty text means that the pictures match; any other result appears in the message of the
    // failed expectation.
    EXPECT_EQ(vltest::differenceFromReference(picture, "inspectors/theme-thumbnail-default.png", 16, 200), "");

    // Another theme on the same sample model looks different.
    const auto forest = VLDTheme::initWithDocument(&document);
    ASSERT_TRUE(forest->populateFromFileAtPath(shippedPath("Forest")));
    const QImage other = renderer.render(forest->dictionaryRepresentation());
    // More than a tenth of the picture, 16000 of 160000 pixels, has to differ.
    EXPECT_GT(vltest::differingPixels(picture, other), 400 * 400 / 10);
    EXPECT_EQ(vltest::differenceFromReference(other, "inspectors/theme-thumbnail-forest.png", 16, 200), "");
}

TEST_F(ThemeChooserTest, ThumbnailsAreRenderedOnceForTheItemsDrawnAndSharedThroughTheCache)
{
    VLThemeThumbnailQueue &queue = VLThemeThumbnailQueue::sharedQueue();
    QDialog *window = chooser->window();
    window->resize(720, 520);
    // Thumbnails are made for items that are drawn, so the window has to be on screen before any
    // are requested.
    window->show();
    chooser->buildThemeList();
    vltest::processEvents();
    // The wait comes after the events have been processed, because painting is what fills the
    // queue.
    queue.waitUntilAllThumbnailsAreDone();
    for (const auto &entry : chooser->themeItemsArray())
        EXPECT_EQ(entry->image.size(), QSize(400, 400)) << entry->themeName.toStdString();

    // A second chooser shows the cached pictures and renders nothing.
    const int rendered = queue.renderedCount();
    std::unique_ptr<Chooser> other(Chooser::initWithDocument(root.get()));
    other->window()->show();
    other->buildThemeList();
    vltest::processEvents();
    queue.waitUntilAllThumbnailsAreDone();
    // The queue is shared and its count may include pictures from other tests, so it is compared
    // with the earlier value and not with a fixed number.
    EXPECT_EQ(queue.renderedCount(), rendered);
    other->window()->hide();
    window->hide();
}

TEST(ThemeChooserItems, TheSelectedFrameIsYellowOnGreyAndTheOthersShadowOnWhite)
{
    for (const bool selected : {true, false}) {
        QImage picture(144, 168, QImage::Format_ARGB32);
        // A transparent start lets the last two checks tell untouched pixels, whose alpha stays 0,
        // from painted ones.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        VLThemeItemDelegate::drawItemFrame(&painter, QRectF(picture.rect()), selected);
        // Painting has to be finished before the pixels are read.
        painter.end();
        // The stroke runs along the inset edge (x = 6), the fill inside it.
        const QColor edge = picture.pixelColor(6, 80);
        // This point is in the middle of the width of 144, far from the stroke on either side.
        const QColor inside = picture.pixelColor(72, 80);
        if (selected) {
            EXPECT_EQ(edge, QColor(243, 214, 86));
            EXPECT_NE(inside, QColor(Qt::white));
        } else {
            EXPECT_NE(edge, QColor(243, 214, 86));
            EXPECT_EQ(inside, QColor(Qt::white));
        }
        // At x = 2 the point lies outside the edge at 6. This is checked for both states, so the
        // shadow of an unselected item must not reach it either.
        EXPECT_EQ(picture.pixelColor(2, 80).alpha(), 0) << "nothing outside the inset";
        EXPECT_EQ(picture.pixelColor(72, 166).alpha(), 0) << "two points shorter at the bottom";
    }
}

} // namespace
