// The document window's toolbar: the delegate's sets and catalogue, the size
// modes, the saved configuration and the customisation palette, the drag
// view's drawing and its drag; and the window commands other subsystems
// carry out (presenter, task reports, calendar sync, document properties).
#include "support/TestSupport.h"
#include "window/WindowTestFixture.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLInspectorRegistry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationIntroSettings.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLArchiver.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "presentation/VLPresenterCommands.h"
#include "richtext/VLTextEditingSupport.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "tasks/VLICalSyncOptionsController.h"
#include "tasks/VLTaskReportController.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"
#include "window/VLToolbar.h"
#include "window/VLToolbarCustomizationPalette.h"
#include "window/VLToolbarDragTopicView.h"

#include <QAction>
#include <QDialog>
#include <QDrag>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Seven of these stand in the default set, so an identifier need not be unique in a toolbar. The
// tests reach a separator by its position and not by looking it up.
const QString kSeparator = QStringLiteral("NSToolbarSeparatorItem");
const QString kSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");

// The key is the toolbar's own identifier, and the user defaults outlive a window. With a set left
// under it, the next window would open with that set instead of the default one.
void clearSavedToolbar()
{
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("VLMainToolbar2"));
}

// A document with its window.
struct ToolbarWindowTest : WindowTestFixture
{
    // Runs once, before the first test of the suite, so the shape maker is in place before any
    // test opens a window.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }
    // Clears beforehand as well, in case an earlier run stopped before its TearDown. No window is
    // opened here: each test calls open() itself, so that it can first set the defaults or the
    // presenter maker that the window reads.
    void SetUp() override { clearSavedToolbar(); }
    void TearDown() override
    {
        // The window goes first and the saved toolbar last, so that whatever is written up to and
        // during the close is cleared too.
        close();
        // The maker and the drag executor are static, and the lambdas the tests install capture
        // locals by reference. Left in place, they would let the next test's window call into a
        // stack frame that is gone.
        VLMainWindowController::setPresentationControllerMaker({});
        VLSCanvasView::setDragExecutor(nullptr);
        clearSavedToolbar();
    }
    // Usable only between open() and close(). The toolbar belongs to the window, so after a second
    // open() it has to be fetched again and no reference kept from before.
    VLToolbar &toolbar() { return *controller->toolbar(); }
};

} // namespace

// --- The delegate -------------------------------------------------------------------------------------

TEST(ToolbarDelegate, AllowedAndDefaultSetsInTheirOrder)
{
    // The delegate answers with no window and a null toolbar, so its lists may not depend on
    // either.
    VLToolbarDelegate delegate;
    const QStringList allowed = delegate.toolbarAllowedItemIdentifiers(nullptr);
    // The whole lists are compared, so a changed order or a doubled entry fails as well as a
    // missing one. Here the separator and the flexible space stand once each: the list says what
    // may be chosen, not how often it is used.
    EXPECT_EQ(allowed, (QStringList{"InsertPopup",
                                    "DragTopic",
                                    "AddLinkLine",
                                    "AddBoundary",
                                    kSeparator,
                                    "ChooseTheme",
                                    "ChooseColorSet",
                                    "ChooseFontSet",
                                    "Hyperlink",
                                    "Attachment",
                                    kSpace,
                                    "NSToolbarPrintItem",
                                    "MediaLibrary",
                                    "NSToolbarShowColorsItem",
                                    "NSToolbarShowFontsItem",
                                    "NSToolbarCustomizeToolbarItem",
                                    "Notes",
                                    "PresentationSlides",
                                    "Screenwriter",
                                    "OutlineView",
                                    "iCal",
                                    "TaskReports",
                                    "Inspectors"}));
    const QStringList defaults = delegate.toolbarDefaultItemIdentifiers(nullptr);
    // The order is independent of the allowed set: OutlineView comes before PresentationSlides
    // here and after it there. The 26 entries include seven separators and one flexible space.
    EXPECT_EQ(defaults, (QStringList{"InsertPopup",
                                     "DragTopic",
                                     kSeparator,
                                     "ChooseTheme",
                                     "ChooseColorSet",
                                     "ChooseFontSet",
                                     kSeparator,
                                     "Hyperlink",
                                     "Attachment",
                                     kSeparator,
                                     kSpace,
                                     "NSToolbarPrintItem",
                                     kSeparator,
                                     "MediaLibrary",
                                     "NSToolbarShowColorsItem",
                                     "NSToolbarShowFontsItem",
                                     kSeparator,
                                     "NSToolbarCustomizeToolbarItem",
                                     kSeparator,
                                     "Notes",
                                     "OutlineView",
                                     "PresentationSlides",
                                     kSeparator,
                                     "iCal",
                                     "TaskReports",
                                     "Inspectors"}));
    // Only the palette offers these.
    for (const char *identifier : {"AddLinkLine", "AddBoundary", "Screenwriter"})
        EXPECT_FALSE(defaults.contains(QString::fromLatin1(identifier))) << identifier;
    // The palette offers the allowed set. A default item missing from it could be removed by the
    // user and then not be added back singly.
    for (const QString &identifier : defaults)
        EXPECT_TRUE(allowed.contains(identifier)) << identifier.toStdString();
}

TEST(ToolbarDelegate, ItemsAreBuiltFromTheCatalogue)
{
    // The 17 rows are the items that are a plain command with an image. With the four built by
    // hand after the loop (InsertPopup, DragTopic, Inspectors and the customisation item) they
    // cover the 21 allowed identifiers other than separator and space.
    struct Row
    {
        const char *identifier;
        const char *label; // the English text of the key, without its qualifier
        const char *toolTip;
        // Written with its closing colon, in the form that respondsToSelector and performSelector
        // take on the window controller.
        const char *selector;
        const char *regularImage;
        // An empty initialiser gives QSize's default of -1 by -1, which is an invalid size. Such a
        // row expects an item on which neither a minimum nor a maximum was set, not an item of no
        // extent.
        QSize regularSize;
    };
    const Row rows[] = {
        {"ChooseTheme",
         "Theme",
         "Choose a theme to set the overall look of your Mind Map.",
         "chooseTheme:",
         "ChooseTheme",
         {32, 32}},
        {"ChooseColorSet",
         "Color Set",
         "Choose a color set to change the look of your Mind Map.",
         "chooseColorSet:",
         "ChooseColorSet",
         {32, 32}},
        {"ChooseFontSet",
         "Font Set",
         "Choose a font set to change the look of your Mind Map.",
         "chooseFontSet:",
         "ChooseFontSet",
         {32, 32}},
        {"Hyperlink", "Hyperlink", "Add hyperlinks to files and web pages.", "addHyperlink:", "Hyperlink32", {32, 32}},
        {"Attachment",
         "Attach",
         "Attach files to be embedded in the Vellumar file.",
         "addAttachedFile:",
         "Attachment32",
         {32, 32}},
        {"Notes", "Notes", "Show or Hide the Topic Notes.", "toggleShowNotes:", "TEditNote32", {32, 32}},
        {"PresentationSlides",
         "Slides",
         "Show or Hide the Presentation Slides.",
         "toggleShowPresentationSlides:",
         "tPresentationSlides32",
         {32, 32}},
        {"Screenwriter",
         "Screenwriter",
         "Show or Hide the Screenwriter Window.",
         "showScreenwriterWindow:",
         "script32",
         {32, 32}},
        {"AddLinkLine", "Link Line", "", "createLinkLine:", "InsertLinkLine", {}},
        {"AddBoundary", "Boundary", "", "createBoundary:", "tBoundary32", {32, 32}},
        {"MediaLibrary", "Media", "Show the media library.", "showMediaLibrary:", "TMediaLibrary32", {32, 32}},
        {"OutlineView",
         "Outline",
         "Show or Hide the Outline View.",
         "toggleShowOutlineView:",
         "OutlineView32",
         {32, 32}},
        {"iCal",
         "Calendar/Reminders Sync",
         "Synchronize with Calendar/Reminders.",
         "syncWithICal:",
         "iCalSharing",
         {32, 32}},
        {"TaskReports", "Task Reports", "Task Reports", "showTaskReports:", "TaskReports32", {32, 32}},
        {"NSToolbarPrintItem", "Print", "Print", "printDocument:", "Print", {}},
        {"NSToolbarShowColorsItem", "Colors", "Show Colors", "orderFrontColorPanel:", "Colors", {}},
        {"NSToolbarShowFontsItem", "Fonts", "Show Fonts", "orderFrontFontPanel:", "Fonts", {}},
    };
    VLToolbarDelegate delegate;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.identifier);
        // With no toolbar to take the item, the caller owns it, hence the unique_ptr.
        std::unique_ptr<VLToolbarItem> item(
            delegate.toolbarItemForItemIdentifier(nullptr, QString::fromLatin1(row.identifier), true));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->label(), row.label);
        EXPECT_EQ(item->paletteLabel(), row.label);
        EXPECT_EQ(item->toolTip(), row.toolTip);
        EXPECT_EQ(item->selector(), row.selector);
        ASSERT_TRUE(item->action());
        EXPECT_EQ(item->imageName(), row.regularImage);
        EXPECT_FALSE(item->image().isNull()) << "an image of our own under the resources";
        EXPECT_EQ(item->maxSize(), row.regularSize);
        // Minimum and maximum are the same, so an item of 32 by 32 can neither grow nor shrink
        // with the toolbar.
        EXPECT_EQ(item->minSize(), row.regularSize);
    }
    // The views, the inspectors' switch and the customisation item.
    std::unique_ptr<VLToolbarItem> insert(delegate.toolbarItemForItemIdentifier(nullptr, "InsertPopup", true));
    ASSERT_TRUE(insert);
    EXPECT_TRUE(qobject_cast<QToolButton *>(insert->view()));
    EXPECT_EQ(insert->imageName(), "InsertGeneric");
    // Wider than the 32 by 32 icons. In the small size mode just the height changes, to 54 by 24.
    EXPECT_EQ(insert->maxSize(), QSize(54, 32));
    std::unique_ptr<VLToolbarItem> drag(delegate.toolbarItemForItemIdentifier(nullptr, "DragTopic", true));
    ASSERT_TRUE(drag);
    auto *dragView = qobject_cast<VLToolbarDragTopicView *>(drag->view());
    ASSERT_TRUE(dragView);
    EXPECT_EQ(dragView->size(), QSize(32, 32));
    EXPECT_FALSE(dragView->image().isNull());
    EXPECT_EQ(drag->label(), "Drag Topic");
    EXPECT_EQ(drag->toolTip(), "Drag this topic on to your Mind Map to add it.");
    std::unique_ptr<VLToolbarItem> inspectors(delegate.toolbarItemForItemIdentifier(nullptr, "Inspectors", true));
    ASSERT_TRUE(inspectors && inspectors->action());
    EXPECT_EQ(inspectors->toolTip(), "Show or Hide the Inspectors.");
    // Neither width nor height was set, so the size stays invalid and puts no limit on the item.
    EXPECT_FALSE(inspectors->maxSize().isValid());
    // It shows the inspectors' default layout, then hides them.
    VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    // The registry is shared by the whole process. Groups left by another test would change what
    // the switch does, since it acts on whether any group is visible; the reset at the end does
    // the same for later tests.
    registry.reset();
    registry.registerGroup("com.example.group", {{"visible", "YES"}});
    // After the reset nothing is visible, so the first trigger shows the default layout, and
    // "visible" set to "YES" puts this group in it. The second trigger finds a visible group and
    // hides instead.
    inspectors->action()->trigger();
    EXPECT_TRUE(registry.isGroupVisible("com.example.group"));
    inspectors->action()->trigger();
    // Asks about every group, as the switch has to hide whatever is showing and not just the group
    // named here.
    EXPECT_FALSE(registry.anyGroupVisible());
    registry.reset();
    std::unique_ptr<VLToolbarItem> customize(
        delegate.toolbarItemForItemIdentifier(nullptr, VLToolbarDelegate::CustomizeToolbarItemIdentifier, true));
    ASSERT_TRUE(customize && customize->action());
    // Outside the catalogue: no item.
    EXPECT_EQ(delegate.toolbarItemForItemIdentifier(nullptr, "NoSuchItem", true), nullptr);
    // A null string is treated like an unknown name. Code that asks the delegate for an item has
    // to expect a null pointer, for instance when the name comes from a saved set.
    EXPECT_EQ(delegate.toolbarItemForItemIdentifier(nullptr, QString(), true), nullptr);
}

// --- The toolbar in the window ---------------------------------------------------------------------------

TEST_F(ToolbarWindowTest, ANewWindowShowsTheDefaultSetWithItsCommandsRuledByTheWindow)
{
    open();
    // This name is also the key under which the configuration is saved. Changing it would leave
    // customised toolbars behind under the old key, and the key in clearSavedToolbar would have to
    // follow.
    EXPECT_EQ(toolbar().identifier(), "VLMainToolbar2");
    // Compared with the delegate's answer and not with a second written list, so the set itself is
    // stated in one test only.
    EXPECT_EQ(toolbar().itemIdentifiers(), toolbar().delegate()->toolbarDefaultItemIdentifiers(&toolbar()));
    EXPECT_EQ(toolbar().displayMode(), VLToolbar::DisplayModeIconAndLabel);
    EXPECT_EQ(toolbar().sizeMode(), VLToolbar::SizeModeRegular);
    EXPECT_TRUE(toolbar().allowsUserCustomization());
    // Between the font set and print: separator, hyperlink, attach, separator, space.
    const QStringList ids = toolbar().itemIdentifiers();
    // ChooseFontSet is at index 5, so the six entries read from there are those at 6 to 11, ending
    // with the print item.
    const int font = ids.indexOf("ChooseFontSet");
    EXPECT_EQ(ids.mid(font + 1, 6),
              (QStringList{kSeparator, "Hyperlink", "Attachment", kSeparator, kSpace, "NSToolbarPrintItem"}));
    // Each item stands in the toolbar, in order.
    QList<QAction *> placed = toolbar().actions();
    // Separators, the space and the items with a view take one QAction each, so the counts must
    // agree. The check stops the test here, as at() in the loop must not go past the end of the
    // list.
    ASSERT_EQ(placed.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(placed.at(i)->objectName(), ids.at(i)) << i;

    // The window's rules: a topic command waits for a selected topic, the
    // pane toggles are always there.
    VLDMap *map = document->vellumarDocument()->selectedMap();
    // Enabling is worked out when the items are validated, so validateVisibleItems has to be
    // called after each change of selection before an action's state is read.
    map->clearSelectedTopicNodes();
    toolbar().validateVisibleItems();
    EXPECT_FALSE(toolbar().itemWithIdentifier("Hyperlink")->action()->isEnabled());
    EXPECT_TRUE(toolbar().itemWithIdentifier("Notes")->action()->isEnabled());
    // The root stays selected for the rest of the test. The insert command below depends on it:
    // the new child goes to the selected topic, which is why the root's children are counted.
    map->addTopicNodeToSelection(map->rootTopicNode().get());
    toolbar().validateVisibleItems();
    EXPECT_TRUE(toolbar().itemWithIdentifier("Hyperlink")->action()->isEnabled());

    // The Insert pull-down lists the insert commands, Group among them,
    // and sends them to the window.
    auto *insert = qobject_cast<QToolButton *>(toolbar().itemWithIdentifier("InsertPopup")->view());
    ASSERT_TRUE(insert && insert->menu());
    QStringList selectors;
    // A menu action carries its selector as object name, unlike the toolbar's own actions above,
    // which carry the item identifier. Separators name no command and are passed over.
    for (QAction *action : insert->menu()->actions())
        if (!action->isSeparator())
            selectors << action->objectName();
    EXPECT_TRUE(selectors.contains("group:"));
    EXPECT_TRUE(selectors.contains("createChildNode:"));
    // Counted rather than assumed, so the test does not depend on how many children a new
    // document's root starts with.
    const int before = map->rootTopicNode()->countOfChildren();
    for (QAction *action : insert->menu()->actions())
        if (action->objectName() == "createChildNode:")
            action->trigger();
    // Lets work queued by the trigger run before the count. The exact difference of one also shows
    // that the command was carried out once and not twice.
    vltest::processEvents();
    EXPECT_EQ(map->rootTopicNode()->countOfChildren(), before + 1);
}

TEST_F(ToolbarWindowTest, SizeModesAdaptOnlyTheListedItems)
{
    open();
    // These pointers are read again after each change of mode, so setSizeMode has to adapt the
    // items in place. Replacing them would leave the pointers dangling.
    VLToolbarItem *theme = toolbar().itemWithIdentifier("ChooseTheme");
    VLToolbarItem *hyperlink = toolbar().itemWithIdentifier("Hyperlink");
    VLToolbarItem *insert = toolbar().itemWithIdentifier("InsertPopup");
    VLToolbarItem *drag = toolbar().itemWithIdentifier("DragTopic");
    ASSERT_TRUE(theme && hyperlink && insert && drag);
    auto *dragView = qobject_cast<VLToolbarDragTopicView *>(drag->view());
    ASSERT_TRUE(dragView);

    // Three kinds of item answer differently. ChooseTheme changes both image and size, Hyperlink
    // keeps the size it was made with, and the two items with views get a lower item with the
    // width kept at 54.
    toolbar().setSizeMode(VLToolbar::SizeModeSmall);
    EXPECT_EQ(theme->imageName(), "ChooseTheme24");
    EXPECT_EQ(theme->maxSize(), QSize(24, 24));
    EXPECT_EQ(theme->minSize(), QSize(24, 24));
    EXPECT_EQ(hyperlink->maxSize(), QSize(32, 32)) << "kept as it was made";
    EXPECT_EQ(insert->imageName(), "InsertGeneric24");
    EXPECT_EQ(insert->maxSize(), QSize(54, 24));
    EXPECT_EQ(dragView->size(), QSize(24, 24));
    // The view itself is a square of 24, but its item may be 54 wide, the same maximum as the
    // Insert item has in this mode.
    EXPECT_EQ(drag->maxSize(), QSize(54, 24));

    // Going back has to restore the plain image names, without the 24 at the end, as well as the
    // sizes.
    toolbar().setSizeMode(VLToolbar::SizeModeRegular);
    EXPECT_EQ(theme->imageName(), "ChooseTheme");
    EXPECT_EQ(theme->maxSize(), QSize(32, 32));
    EXPECT_EQ(insert->imageName(), "InsertGeneric");
    EXPECT_EQ(dragView->size(), QSize(32, 32));
    // Items made in small mode are made small.
    toolbar().setSizeMode(VLToolbar::SizeModeSmall);
    // The default set already holds a Hyperlink item, so there are two now. The old one was made
    // in regular mode and keeps 32 by 32 even in small mode; the new one is found by its position
    // at the front, since a lookup by identifier could give either.
    ASSERT_TRUE(toolbar().insertItemWithItemIdentifier("Hyperlink", 0));
    EXPECT_EQ(toolbar().items().first()->maxSize(), QSize(24, 24));
}

TEST(ToolbarDragView, TheImageIsScaledToTheViewsHeightAndCentred)
{
    // A tall red picture, 10 x 20, in a 32 x 32 view: 16 x 32 in the middle.
    QPixmap picture(10, 20);
    picture.fill(Qt::red);
    // No parent and no window are needed: render() draws the widget into an image without its ever
    // being shown.
    VLToolbarDragTopicView view(QRect(0, 0, 32, 32));
    view.setImage(picture);
    QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Pixels the view does not paint stay at alpha 0, which lets the scan below tell the picture
    // from the empty space beside it.
    drawn.fill(Qt::transparent);
    // Passing DrawChildren alone drops render's default DrawWindowBackground, which would
    // otherwise fill the whole image and hide where the picture ends.
    view.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts as a null rectangle and grows to the bounds of the red pixels, as uniting with a null
    // rectangle gives the other one. The limits of 200 leave out faint edge pixels that smooth
    // scaling may blend.
    QRect red;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qRed(drawn.pixel(x, y)) > 200 && qAlpha(drawn.pixel(x, y)) > 200)
                red |= QRect(x, y, 1, 1);
    // The height decides the scale: 32 / 20 = 1.6, so the width becomes 10 x 1.6 = 16 and the left
    // edge (32 - 16) / 2 = 8.
    EXPECT_EQ(red, QRect(8, 0, 16, 32));

    // Smaller, 24 high, as in the small size mode.
    view.setFixedSize(24, 24);
    QImage small(24, 24, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    view.render(&small, QPoint(), QRegion(), QWidget::DrawChildren);
    // Emptied first, or the bounds would still include the larger rectangle of the first drawing.
    red = QRect();
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (qRed(small.pixel(x, y)) > 200 && qAlpha(small.pixel(x, y)) > 200)
                red |= QRect(x, y, 1, 1);
    // Now 24 / 20 = 1.2 gives a width of 12, and (24 - 12) / 2 = 6 on the left.
    EXPECT_EQ(red, QRect(6, 0, 12, 24));
    // A press on this view begins a drag, so it must not move the window, and it has to count even
    // when it is the click that brings an inactive window forward.
    EXPECT_FALSE(view.mouseDownCanMoveWindow());
    EXPECT_TRUE(view.acceptsFirstMouse());
    EXPECT_EQ(VLToolbarDragTopicView::draggingSourceOperationMask(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}

// --- Saving and customising -------------------------------------------------------------------------------

TEST_F(ToolbarWindowTest, TheCustomisedToolbarComesBackInTheNextWindowAndUnknownItemsAreSkipped)
{
    open();
    // Returns with the palette open instead of waiting for it to close, so the test can work it
    // from here. The palette is fetched afterwards, once it has been made.
    toolbar().runCustomizationPalette();
    VLToolbarCustomizationPalette *palette = toolbar().customizationPalette();
    ASSERT_TRUE(palette);
    // Offered: every allowed item, among them those the default set lacks.
    QStringList offered;
    // The list shows labels, so AddLinkLine is looked for as "Link Line". The palette's
    // addAllowedItem takes the identifier instead.
    for (int i = 0; i < palette->allowedItemsList()->count(); ++i)
        offered << palette->allowedItemsList()->item(i)->text();
    EXPECT_TRUE(offered.contains("Link Line"));
    EXPECT_TRUE(offered.contains("Boundary"));
    EXPECT_TRUE(offered.contains("Screenwriter"));

    // With no current row there is no place to insert at, and additions go to the end, where the
    // checks below look for them.
    palette->currentItemsList()->setCurrentRow(-1);
    EXPECT_TRUE(palette->addAllowedItem("AddLinkLine"));
    EXPECT_FALSE(palette->addAllowedItem("AddLinkLine")) << "once only";
    // The rule of once only does not hold for separators: this one is accepted although the
    // default set already has seven.
    EXPECT_TRUE(palette->addAllowedItem(kSeparator));
    EXPECT_FALSE(palette->addAllowedItem("NotAllowed"));
    EXPECT_EQ(toolbar().itemIdentifiers().mid(toolbar().items().size() - 2), (QStringList{"AddLinkLine", kSeparator}));
    // Removing and moving.
    palette->currentItemsList()->setCurrentRow(int(toolbar().items().size()) - 1);
    // The last row is the separator just added, so AddLinkLine becomes the last item again, at
    // index 26 after the 26 default ones.
    palette->removeSelectedItem();
    // The number of items has dropped by one, so the last row is worked out afresh. Moving it by
    // -1 exchanges AddLinkLine at 26 with Inspectors at 25.
    palette->currentItemsList()->setCurrentRow(int(toolbar().items().size()) - 1);
    palette->moveSelectedItem(-1);
    EXPECT_EQ(toolbar().itemIdentifiers().mid(toolbar().items().size() - 2),
              (QStringList{"AddLinkLine", "Inspectors"}));
    // The palette changes the toolbar directly; there is no step to confirm before the window is
    // closed.
    palette->setDisplayMode(VLToolbar::DisplayModeIconOnly);
    palette->setUseSmallSize(true);
    // Copied before close(), because the toolbar goes away with its window.
    const QStringList customised = toolbar().itemIdentifiers();
    close();

    open();
    EXPECT_EQ(toolbar().itemIdentifiers(), customised);
    EXPECT_EQ(toolbar().displayMode(), VLToolbar::DisplayModeIconOnly);
    EXPECT_EQ(toolbar().sizeMode(), VLToolbar::SizeModeSmall);
    // The saved size mode has to reach the items as well as the toolbar's own setting: the rebuilt
    // item already has its small image.
    EXPECT_EQ(toolbar().itemWithIdentifier("ChooseTheme")->imageName(), "ChooseTheme24");

    // Restoring the default set.
    toolbar().runCustomizationPalette();
    // Puts the delegate's default set in place of the customised one, so AddLinkLine goes and
    // Inspectors is last again.
    toolbar().customizationPalette()->restoreDefaultSet();
    EXPECT_EQ(toolbar().itemIdentifiers(), toolbar().delegate()->toolbarDefaultItemIdentifiers(&toolbar()));
    close();

    // A saved configuration naming items this program lacks: they are left out.
    QVariantMap saved;
    // Two of the entries cannot become items: a name the catalogue does not know and a number
    // where a name belongs. Each is left out by itself, and the others keep their order. The
    // display and size modes are not given either, and the set is still read.
    saved.insert(VLToolbar::ItemIdentifiersKey, QVariantList{"Notes", "RetiredItem", 7, "AddLinkLine"});
    // Written while no window is open, as the configuration is read when the next one opens.
    VLUserDefaults::standardUserDefaults().setObjectForKey(saved, "VLMainToolbar2");
    open();
    EXPECT_EQ(toolbar().itemIdentifiers(), (QStringList{"Notes", "AddLinkLine"}));
}

// --- The drag view's drag ---------------------------------------------------------------------------------

TEST_F(ToolbarWindowTest, DraggingANewTopicOffersATopicTreeWithTheOverlayOpenAndRemovesItAfter)
{
    open();
    VLCanvasViewController *canvasController = controller->selectedMapViewController();
    ASSERT_TRUE(canvasController);
    VLSCanvasView *canvas = canvasController->mapView();
    auto *view = qobject_cast<VLToolbarDragTopicView *>(toolbar().itemWithIdentifier("DragTopic")->view());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->windowController(), controller.get());
    // An earlier canvas drag left topics to move.
    VLDMap *map = document->vellumarDocument()->selectedMap();
    // Gives the drag something old to clear. Without it, the later check that no topics are left
    // to move would pass even if the drag never touched them.
    controller->outlineViewController()->setDraggedTopicNodesForMove({map->rootTopicNode()});

    QVariantMap carried;
    bool overlayDuringDrag = false;
    Qt::DropActions offered;
    QObject *source = nullptr;
    // Stands in for the drag's own blocking loop, which would wait for a real mouse. It runs
    // inside the press below, so what the test wants to know about the QDrag is copied into the
    // locals here and not read after the call.
    VLSCanvasView::setDragExecutor([&](QDrag *drag, Qt::DropActions actions, Qt::DropAction) {
        // The overlay has to be open by the time the drag starts, since it is the canvas's part in
        // the drag. Looking only afterwards would find it already removed.
        overlayDuringDrag = canvas->graftOverlay() != nullptr;
        offered = actions;
        source = drag->source();
        const auto read =
            VLGraftOverlayView::readDraggedTrees(drag->mimeData()->data(VLGraftOverlayView::TopicTreeType));
        // Data that cannot be read leaves the map empty, and the check for one top-level topic
        // then fails.
        if (read)
            carried = *read;
        // The picture hangs centred on the pointer. The halves are whole numbers: a width of 33
        // would give 16.
        EXPECT_EQ(drag->hotSpot(), QPoint(drag->pixmap().width() / 2, drag->pixmap().height() / 2));
        return Qt::IgnoreAction; // ends outside any target
    });
    const int before = map->rootTopicNode()->countOfChildren();
    // The press alone begins the drag; no mouse movement is needed. The point is the middle of the
    // 32 by 32 view.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(16, 16));
    vltest::processEvents();
    // processEvents() does not deliver deleteLater() requests made outside a running event loop,
    // so they are sent here by hand. This comes second, to catch deletions asked for while the
    // events were handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(overlayDuringDrag);
    EXPECT_FALSE(canvas->graftOverlay()) << "removed when the drag ended";
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(source, view);
    // Starting a drag of a new topic clears the topics an earlier drag left, so the two are not
    // taken together.
    EXPECT_TRUE(controller->outlineViewController()->draggedTopicNodesForMove().isEmpty());
    const QVariantList top = carried.value("topLevelTopics").toList();
    // Checked before first() is used, which needs a list that is not empty.
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.first().toMap().value(VLDTopicNode::TopicNodeTypeKey).toInt(), int(VLDTopicNode::TopicType));
    EXPECT_FALSE(top.first().toMap().contains("hasSubSelection"));
    EXPECT_EQ(map->rootTopicNode()->countOfChildren(), before) << "nothing added by a drag that went nowhere";
}

// --- Window commands other subsystems carry out -----------------------------------------------------------

namespace {

// Records what the window asks of its presentation controller.
class FakePresenter : public VLPresentationControlling, public VLPresenterCommands
{
public:
    // The answers to these questions are the two fields below, which the test sets to put the
    // presenter in a given state without running a presentation.
    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}

    void createSlideFromSelection(QAction *) override { calls << "createSlideFromSelection"; }
    void runPresentation(QAction *) override { calls << "runPresentation"; }
    void runPresentationFromSelectedSlide(QAction *) override { calls << "runPresentationFromSelectedSlide"; }
    void runWalkthroughPresentation(QAction *) override { calls << "runWalkthroughPresentation"; }
    void nextSlide(QAction *) override { calls << "nextSlide"; }
    void previousSlide(QAction *) override { calls << "previousSlide"; }
    void nextWalkthrough(QAction *) override { calls << "nextWalkthrough"; }
    void previousWalkthrough(QAction *) override { calls << "previousWalkthrough"; }
    void nextWalkthroughMap(QAction *) override { calls << "nextWalkthroughMap"; }
    void previousWalkthroughMap(QAction *) override { calls << "previousWalkthroughMap"; }
    void showSlideSelector(QAction *) override { calls << "showSlideSelector"; }
    void printSlides(QAction *) override { calls << "printSlides"; }
    // The number is made part of the recorded text, so comparing the lists checks the argument
    // together with the call.
    void setPresentationMode(int newMode) override { calls << QStringLiteral("setPresentationMode %1").arg(newMode); }
    void showSlideNumber(int number) override { calls << QStringLiteral("showSlideNumber %1").arg(number); }

    bool running = false;
    int mode = 0;
    // Kept in order and with repeats, so a command forwarded twice, or together with another one,
    // does not match.
    QStringList calls;
};

} // namespace

TEST_F(ToolbarWindowTest, PresenterCommandsAreForwardedByMode)
{
    // Borrowed: the window owns the presenter once the maker has returned it, so this pointer is
    // good only while the window is open.
    FakePresenter *presenter = nullptr;
    VLMainWindowController::setPresentationControllerMaker([&](VLDDocument *) {
        auto made = std::make_unique<FakePresenter>();
        // Taken before the return, which moves the ownership out of the unique_ptr.
        presenter = made.get();
        return made;
    });
    // Has to be on before open(), as the window asks for its presenter while it opens. The next
    // test turns it off and gets none.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, "VLShowSlidesPanel");
    open();
    ASSERT_TRUE(presenter);
    VLDDocument *model = document->vellumarDocument();
    // Three visible slides.
    for (int i = 0; i < 3; ++i)
        model->addPresentationSlide(VLDPresentationSlide::initWithDocument(document.get()));
    // The expected slide numbers in the table rest on this count of three.
    ASSERT_EQ(model->visiblePresentationSlides().size(), 3);
    // An ASSERT returns from the function it stands in, so here it would leave the lambda and not
    // the test. It still keeps the null settings from being used.
    auto setIntroHidden = [&](bool hidden) {
        ASSERT_TRUE(model->presentationIntroSettings());
        model->presentationIntroSettings()->setIsHidden(hidden ? 1 : 0);
    };

    struct Row
    {
        const char *selector;
        // The mode decides where navigation goes: 0 moves through the slides, 1 through the
        // walkthrough, and in 2 the navigation commands do nothing. Starting, printing and
        // creating a slide are forwarded in mode 2 too.
        int mode;
        bool introHidden;
        QStringList expected;
    };
    // A visible intro takes number 0 and moves the three slides to 1 to 3, so the first is 1 and
    // the last 3. With the intro hidden they are 0 to 2, and asking for the intro forwards
    // nothing.
    const Row rows[] = {
        {"presenterCreateSlideFromSelection:", 2, false, {"createSlideFromSelection"}},
        {"presenterStartPresentation:", 2, false, {"runPresentation"}},
        {"presenterStartPresentationFromSelectedSlide:", 2, false, {"runPresentationFromSelectedSlide"}},
        {"presenterStartWalkthrough:", 2, false, {"runWalkthroughPresentation"}},
        {"presenterShowSlideSelector:", 0, false, {"showSlideSelector"}},
        {"presenterPrintSlides:", 2, false, {"printSlides"}},
        {"presenterNextSlide:", 0, false, {"nextSlide"}},
        {"presenterNextSlide:", 1, false, {"nextWalkthrough"}},
        {"presenterNextSlide:", 2, false, {}},
        {"presenterPreviousSlide:", 0, false, {"previousSlide"}},
        {"presenterPreviousSlide:", 1, false, {"previousWalkthrough"}},
        {"presenterPreviousSlide:", 2, false, {}},
        {"presenterIntroSlide:", 0, false, {"showSlideNumber 0"}},
        {"presenterIntroSlide:", 0, true, {}},
        {"presenterIntroSlide:", 1, false, {}},
        {"presenterIntroSlide:", 2, false, {}},
        {"presenterFirstSlide:", 0, false, {"showSlideNumber 1"}},
        {"presenterFirstSlide:", 0, true, {"showSlideNumber 0"}},
        {"presenterFirstSlide:", 1, false, {"previousWalkthroughMap"}},
        {"presenterFirstSlide:", 2, false, {}},
        {"presenterLastSlide:", 0, false, {"showSlideNumber 3"}},
        {"presenterLastSlide:", 0, true, {"showSlideNumber 2"}},
        {"presenterLastSlide:", 1, false, {"nextWalkthroughMap"}},
        {"presenterLastSlide:", 2, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 mode %2 intro hidden %3")
                         .arg(row.selector)
                         .arg(row.mode)
                         .arg(row.introHidden)
                         .toStdString());
        // One presenter serves all rows, so its record and mode are set afresh each time.
        presenter->calls.clear();
        presenter->mode = row.mode;
        setIntroHidden(row.introHidden);
        // Without this check, a misspelt selector would pass in the rows that expect no call.
        ASSERT_TRUE(controller->respondsToSelector(QString::fromLatin1(row.selector)));
        controller->performSelector(QString::fromLatin1(row.selector), nullptr);
        EXPECT_EQ(presenter->calls, row.expected);
    }

    // The mode item's tag.
    QAction walkthrough;
    // The tag is the mode itself, handed on as a number.
    VLCommandRouter::setTagOfAction(&walkthrough, 1);
    presenter->calls.clear();
    controller->presenterSetPresentationMode(&walkthrough);
    EXPECT_EQ(presenter->calls, QStringList{"setPresentationMode 1"});

    // Starting while one runs ends it instead.
    presenter->calls.clear();
    // With this set, the start command posts VLEndPresentation and leaves the presenter alone, as
    // the empty list of calls shows.
    presenter->running = true;
    QList<QObject *> ended;
    auto &center = VLNotificationCenter::defaultCenter();
    QObject listener;
    // No sender is named when registering; the senders are collected instead, so the comparison
    // shows both that there was one notice and that it came from the document.
    center.addObserver(&listener, VLEndPresentation, nullptr,
                       [&](const VLNotification &notification) { ended << notification.object(); });
    controller->presenterStartPresentation(nullptr);
    // Removed before the lambda's captured list goes out of scope.
    center.removeObserver(&listener);
    EXPECT_TRUE(presenter->calls.isEmpty());
    EXPECT_EQ(ended, QList<QObject *>{model});
}

TEST_F(ToolbarWindowTest, WithoutAPresentationControllerOnlyTheWindowedViewSizeIsKept)
{
    VLUserDefaults::standardUserDefaults().setBoolForKey(false, "VLShowSlidesPanel");
    open();
    // Turning the panel on after opening does not make a presenter, so the commands below still
    // meet none. It also keeps the false value from reaching later tests.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, "VLShowSlidesPanel");
    ASSERT_FALSE(controller->presentationController());
    for (const char *selector : {"presenterStartPresentation:", "presenterNextSlide:", "presenterFirstSlide:",
                                 "presenterLastSlide:", "presenterIntroSlide:", "presenterSetPresentationMode:"})
        controller->performSelector(QString::fromLatin1(selector), nullptr); // nothing happens, nothing breaks
    QAction size;
    // Unlike the presenter commands, this one needs no presenter: the tag goes into the user
    // defaults as it is.
    VLCommandRouter::setTagOfAction(&size, 2);
    controller->presenterChooseWindowedViewSize(&size);
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().integerForKey("PresenterWindowedViewSize"), 2);
}

TEST_F(ToolbarWindowTest, TaskReportsCalendarSyncAndPropertiesOpenTheirWindowsButNotInAThemeEditor)
{
    open();
    controller->showTaskReports(nullptr);
    ASSERT_TRUE(VLTaskReportController::sharedTaskReports()->window());
    EXPECT_TRUE(VLTaskReportController::sharedTaskReports()->window()->isVisible());
    // The report controller is shared between windows and its window lives on, so it is put away
    // before the theme editor is tried.
    VLTaskReportController::sharedTaskReports()->window()->hide();

    controller->syncWithICal(nullptr);
    // A QPointer becomes null when its object is deleted. This is how the end of the test's first
    // controller is seen; a plain pointer would dangle.
    QPointer<VLICalSyncOptionsController> first = controller->tempICalSettingsController();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowNibName(), "CalendarRemindersSyncOptions");
    EXPECT_EQ(first->document(), document->vellumarDocument());
    ASSERT_TRUE(first->window());
    EXPECT_TRUE(first->window()->isVisible());
    controller->syncWithICal(nullptr);
    // Compared before the deferred deletions are sent. While the first controller still exists,
    // the second cannot have been given the same address.
    EXPECT_NE(controller->tempICalSettingsController(), first.data()) << "a new controller each time";
    vltest::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    int finished = 0;
    QObject listener;
    // Counts the request to finish text editing that goes out before the properties are shown; it
    // has to come once for one command.
    VLNotificationCenter::defaultCenter().addObserver(&listener, VLPersistentDocument::FinishEditingVisualNotification,
                                                      nullptr, [&](const VLNotification &) { ++finished; });
    controller->editDocumentProperties(nullptr);
    VLNotificationCenter::defaultCenter().removeObserver(&listener);
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(controller->tempDPController());
    // The sheet is window-modal but opened without blocking, so the call has returned while the
    // sheet is up.
    EXPECT_TRUE(controller->windowIsRunningSheet());
    EXPECT_EQ(controller->tempDPController()->window()->windowModality(), Qt::WindowModal);
    // Closes the sheet as a cancel would. The window must then stop counting itself as running a
    // sheet, and the events are processed first so that the closing can take effect.
    controller->tempDPController()->window()->reject();
    vltest::processEvents();
    EXPECT_FALSE(controller->windowIsRunningSheet());
    close();

    open(VLPersistentDocument::ThemeEditorDocumentType);
    // Hidden again here so that, if it is visible at the end, the command in the theme editor must
    // have shown it.
    VLTaskReportController::sharedTaskReports()->window()->hide();
    // The commands are called directly, past any disabled menu or toolbar item, so the refusal has
    // to be in the commands themselves.
    controller->showTaskReports(nullptr);
    controller->syncWithICal(nullptr);
    controller->editDocumentProperties(nullptr);
    EXPECT_FALSE(VLTaskReportController::sharedTaskReports()->window()->isVisible());
    EXPECT_FALSE(controller->tempICalSettingsController());
    EXPECT_FALSE(controller->tempDPController());
    EXPECT_FALSE(controller->windowIsRunningSheet());
}
