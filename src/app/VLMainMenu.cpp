/*
 * Builds the program's menus in the constructor and offers lookups and small edits on them
 * afterwards. Nearly every item comes from `add`, which obtains its action from the command router
 * by selector, so the menus hold no handlers of their own; items that share a selector are told
 * apart by a tag. The top-level menus are kept in `m_menus` in the order they were made, which is
 * also their order on the bar and in searches. Each menu is registered with the router so that it
 * is validated before it shows.
 */
#include "app/VLMainMenu.h"

#include "app/VLApplication.h"

#include "foundation/VLMenu.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLocalizedString.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

// The order of the statements is the order on screen, because menus, items and separators are
// appended. It matters for shared selectors too: the first item to use one can take the router's
// own action, and later ones get separate actions.
VLMainMenu::VLMainMenu(VLCommandRouter &router) : m_router(router)
{
    QMenu *file = addMenu(VLLocalizedString("File"));
    add(file, VLLocalizedString("New"), QStringLiteral("newDocument:"), QStringLiteral("Ctrl+N"));
    add(file, VLLocalizedString("Open..."), QStringLiteral("openDocument:"), QStringLiteral("Ctrl+O"));
    // Starts without items; only the pointer is kept here, so that the submenu can be reached
    // later without a search by title.
    m_openRecentMenu = file->addMenu(VLLocalizedString("Open Recent"));
    // A submenu made by QMenu::addMenu does not pass through this class's `addMenu`, so it has to
    // be registered here. Every submenu below needs the same call, and so does a new one.
    m_router.validateMenuBeforeShowing(m_openRecentMenu);
    file->addSeparator();
    add(file, VLLocalizedString("Close"), QStringLiteral("performClose:"), QStringLiteral("Ctrl+W"));
    add(file, VLLocalizedString("Save"), QStringLiteral("saveDocument:"), QStringLiteral("Ctrl+S"));
    add(file, VLLocalizedString("Save As..."), QStringLiteral("saveDocumentAs:"), QStringLiteral("Ctrl+Shift+S"));
    addDocumentItems(file);
    revertMenuItem = add(file, VLLocalizedString("Revert"), QStringLiteral("revertDocumentToSaved:"));
    file->addSeparator();
    // The tags say which program's files are asked for.
    QMenu *importMenu = file->addMenu(VLLocalizedString("Import"));
    // The title changes with the language; the object name does not, so it is the steadier key for
    // finding this menu.
    importMenu->setObjectName(QStringLiteral("Import"));
    m_router.validateMenuBeforeShowing(importMenu);
    for (const auto &[tag, title] : VLApplication::importMenuItems()) {
        // The separator is tied to the screenplay entry rather than to a position, so it stays in
        // front of that entry if the list is reordered or extended.
        if (tag == VLApplication::ScreenplayImportTag)
            importMenu->addSeparator();
        add(importMenu, VLLocalizedString(title), QStringLiteral("import:"), QString(), tag);
    }
    QMenu *exportMenu = file->addMenu(VLLocalizedString("Export"));
    m_router.validateMenuBeforeShowing(exportMenu);
    // The tags are the exporter's type codes.
    add(exportMenu, VLLocalizedString("PNG..."), QStringLiteral("export:"), QString(), 0);
    add(exportMenu, VLLocalizedString("JPEG..."), QStringLiteral("export:"), QString(), 1);
    add(exportMenu, VLLocalizedString("TIFF..."), QStringLiteral("export:"), QString(), 2);
    add(exportMenu, VLLocalizedString("GIF..."), QStringLiteral("export:"), QString(), 3);
    add(exportMenu, VLLocalizedString("BMP..."), QStringLiteral("export:"), QString(), 4);
    // The codes are not positions in the menu: 4 is followed by 7, 8 and 20. A new format needs
    // the exporter's code for it, not the next number in the row.
    add(exportMenu, VLLocalizedString("PDF..."), QStringLiteral("export:"), QString(), 7);
    add(exportMenu, VLLocalizedString("EPS..."), QStringLiteral("export:"), QString(), 8);
    exportMenu->addSeparator();
    add(exportMenu, VLLocalizedString("Presentation Slides..."), QStringLiteral("export:"), QString(), 20);
    file->addSeparator();
    add(file, VLLocalizedString("Print..."), QStringLiteral("printDocument:"), QStringLiteral("Ctrl+P"));
    syncWithIcalMenuItem = add(file, VLLocalizedString("Sync With iCal..."), QStringLiteral("syncWithICal:"));
    file->addSeparator();
    QAction *quit =
        add(file, VLLocalizedString("Quit Vellumar"), QStringLiteral("terminate:"), QStringLiteral("Ctrl+Q"));
    // On macOS Qt moves an item with this role to the application menu. Without an explicit role
    // Qt guesses from the item's text, which cannot be relied on for a translated title.
    quit->setMenuRole(QAction::QuitRole);

    QMenu *edit = addMenu(VLLocalizedString("Edit"));
    // The document window's own Undo and Redo keep an open text editor in
    // step with the undone text.
    add(edit, VLLocalizedString("Undo"), QStringLiteral("undoChanges:"), QStringLiteral("Ctrl+Z"));
    add(edit, VLLocalizedString("Redo"), QStringLiteral("redoChanges:"), QStringLiteral("Ctrl+Shift+Z"));
    edit->addSeparator();
    // Text fields take the standard keys first for their own text.
    add(edit, VLLocalizedString("Cut"), QStringLiteral("cut:"))->setShortcuts(QKeySequence::Cut);
    // A standard key stands for all the sequences the platform binds to it, for example
    // Ctrl+Insert beside Ctrl+C on Linux. That is why Cut and Copy pass no single shortcut to
    // `add`.
    add(edit, VLLocalizedString("Copy"), QStringLiteral("copy:"))->setShortcuts(QKeySequence::Copy);
    // With Ctrl+Alt the copied topics go before the target's children.
    QAction *paste = add(edit, VLLocalizedString("Paste"), QStringLiteral("paste:"));
    // `setShortcuts` replaces the whole list, so the platform's own paste keys are put in first
    // and Ctrl+Alt+V is appended. All of them trigger the same action.
    paste->setShortcuts(QList<QKeySequence>(QKeySequence::keyBindings(QKeySequence::Paste))
                        << QKeySequence(QStringLiteral("Ctrl+Alt+V")));
    add(edit, VLLocalizedString("Copy Mind Map"), QStringLiteral("copyMindMap:"));
    QMenu *pasteAs = edit->addMenu(VLLocalizedString("Paste As"));
    m_router.validateMenuBeforeShowing(pasteAs);
    // The six variants have selectors of their own instead of one selector with tags, so each can
    // be looked up by itself.
    add(pasteAs, VLLocalizedString("Plain Text as Contents"), QStringLiteral("pastePlainTextAsContents:"));
    add(pasteAs, VLLocalizedString("Plain Text as Subtopics"), QStringLiteral("pastePlainTextAsSubtopics:"));
    add(pasteAs, VLLocalizedString("Plain Text as Callouts"), QStringLiteral("pastePlainTextAsCallouts:"));
    add(pasteAs, VLLocalizedString("Rich Text as Contents"), QStringLiteral("pasteRichTextAsContents:"));
    add(pasteAs, VLLocalizedString("Rich Text as Subtopics"), QStringLiteral("pasteRichTextAsSubtopics:"));
    add(pasteAs, VLLocalizedString("Rich Text as Callouts"), QStringLiteral("pasteRichTextAsCallouts:"));
    edit->addSeparator();
    // Delete and Ctrl-Shift-Return act on the canvas itself; bound here they
    // would take the keys from text fields.
    add(edit, VLLocalizedString("Delete"), QStringLiteral("delete:"));
    edit->addSeparator();
    add(edit, VLLocalizedString("Group"), QStringLiteral("group:"));
    add(edit, VLLocalizedString("Ungroup"), QStringLiteral("ungroup:"));
    edit->addSeparator();
    // Text fields keep Ctrl+A for their own text: they take the key first.
    add(edit, VLLocalizedString("Select All"), QStringLiteral("selectAll:"), QStringLiteral("Ctrl+A"));
    QMenu *select = edit->addMenu(VLLocalizedString("Select"));
    m_router.validateMenuBeforeShowing(select);
    add(select, VLLocalizedString("Siblings"), QStringLiteral("selectSiblings:"));
    add(select, VLLocalizedString("Children"), QStringLiteral("selectChildren:"));
    add(select, VLLocalizedString("Descendants"), QStringLiteral("selectDescendants:"));
    add(edit, VLLocalizedString("Edit Topic"), QStringLiteral("editSelectedTopic:"));
    add(edit, VLLocalizedString("Edit Notes"), QStringLiteral("editTopicNotes:"));
    edit->addSeparator();
    // The arrows belong to the canvas's own moves between topics.
    add(edit, VLLocalizedString("Indent"), QStringLiteral("indent:"));
    add(edit, VLLocalizedString("Outdent"), QStringLiteral("outdent:"));
    QMenu *move = edit->addMenu(VLLocalizedString("Move"));
    m_router.validateMenuBeforeShowing(move);
    add(move, VLLocalizedString("Move Right"), QStringLiteral("moveTopicRight:"));
    add(move, VLLocalizedString("Move Left"), QStringLiteral("moveTopicLeft:"));
    add(move, VLLocalizedString("Move Up"), QStringLiteral("moveTopicUp:"));
    add(move, VLLocalizedString("Move Down"), QStringLiteral("moveTopicDown:"));
    edit->addSeparator();
    QMenu *spelling = edit->addMenu(VLLocalizedString("Spelling"));
    m_router.validateMenuBeforeShowing(spelling);
    add(spelling, VLLocalizedString("Show Spelling and Grammar"), QStringLiteral("showGuessPanel:"));
    add(spelling, VLLocalizedString("Check Document Now"), QStringLiteral("checkSpelling:"), QStringLiteral("Ctrl+;"));
    // Checkable so that the item can show whether the mode is on; the tick itself is not set here.
    add(spelling, VLLocalizedString("Check Spelling While Typing"), QStringLiteral("toggleContinuousSpellChecking:"))
        ->setCheckable(true);
    addFindMenu(edit);
    edit->addSeparator();
    // On macOS the role moves the item to the application menu, as with Quit; on other platforms
    // it stays here under Edit.
    add(edit, VLLocalizedString("Preferences..."), QStringLiteral("showPreferences:"), QStringLiteral("Ctrl+,"))
        ->setMenuRole(QAction::PreferencesRole);
    QMenu *speech = edit->addMenu(VLLocalizedString("Speech"));
    m_router.validateMenuBeforeShowing(speech);
    add(speech, VLLocalizedString("Start Speaking"), QStringLiteral("startSpeakingSelection:"));
    add(speech, VLLocalizedString("Speak Mind Map"), QStringLiteral("startSpeakingMindMap:"));
    add(speech, VLLocalizedString("Speak Mind Map and Notes"), QStringLiteral("startSpeakingMindMapAndNotes:"));
    add(speech, VLLocalizedString("Stop Speaking"), QStringLiteral("stopSpeakingAnything:"));

    QMenu *insert = addMenu(VLLocalizedString("Insert"));
    // Return and its variants create topics on the canvas itself; the menu
    // items carry no key so that Return keeps working in text fields.
    add(insert, VLLocalizedString("Subtopic"), QStringLiteral("createChildNode:"));
    add(insert, VLLocalizedString("Sibling Topic"), QStringLiteral("createSiblingNode:"));
    add(insert, VLLocalizedString("Sibling Topic Before"), QStringLiteral("createSiblingBefore:"));
    add(insert, VLLocalizedString("Callout"), QStringLiteral("createCallout:"));
    add(insert, VLLocalizedString("Floating Topic"), QStringLiteral("createFloatingTopic:"));
    add(insert, VLLocalizedString("Boundary"), QStringLiteral("createBoundary:"));
    add(insert, VLLocalizedString("Link Line"), QStringLiteral("createLinkLine:"));
    add(insert, VLLocalizedString("Hyperlink..."), QStringLiteral("addHyperlink:"));
    add(insert, VLLocalizedString("Attached File..."), QStringLiteral("addAttachedFile:"));
    QMenu *shapes = insert->addMenu(VLLocalizedString("Shape"));
    m_router.validateMenuBeforeShowing(shapes);
    // Unlike the entries of Topic Shape, which share one selector and differ by tag, each of these
    // has its own selector and needs no tag.
    add(shapes, VLLocalizedString("Rectangle"), QStringLiteral("createRectangleShape:"));
    add(shapes, VLLocalizedString("Oval"), QStringLiteral("createOvalShape:"));
    add(shapes, VLLocalizedString("Cloud"), QStringLiteral("createCloudShape:"));
    add(shapes, VLLocalizedString("Text"), QStringLiteral("createTextShape:"));
    add(shapes, VLLocalizedString("Image..."), QStringLiteral("createImageShape:"));
    insert->addSeparator();
    add(insert, VLLocalizedString("New Mind Map"), QStringLiteral("createMap:"), QStringLiteral("Ctrl+Shift+M"));
    add(insert, VLLocalizedString("Delete Mind Map"), QStringLiteral("deleteMap:"));
    add(insert, VLLocalizedString("Create Mind Map from Topic"), QStringLiteral("createMindMapFromTopic:"));
    insert->addSeparator();
    add(insert, VLLocalizedString("Slide from Selection"), QStringLiteral("presenterCreateSlideFromSelection:"),
        QStringLiteral("Ctrl+Shift+N"));

    QMenu *format = addMenu(VLLocalizedString("Format"));
    showFormatBarMenuItem = add(format, VLLocalizedString("Show Format Bar"), QStringLiteral("toggleShowFormatBar:"));
    format->addSeparator();
    // The panels' keys work from the panels too.
    add(format, VLLocalizedString("Show Fonts"), QStringLiteral("orderFrontFontPanel:"), QStringLiteral("Ctrl+T"))
        ->setShortcutContext(Qt::ApplicationShortcut);
    // Qt's default context fires a shortcut only while a window that holds the action is active.
    // The application context lifts that limit for the two panel items.
    add(format, VLLocalizedString("Show Colors"), QStringLiteral("orderFrontColorPanel:"),
        QStringLiteral("Ctrl+Shift+C"))
        ->setShortcutContext(Qt::ApplicationShortcut);
    format->addSeparator();
    add(format, VLLocalizedString("Theme..."), QStringLiteral("chooseTheme:"));
    add(format, VLLocalizedString("Color Set..."), QStringLiteral("chooseColorSet:"));
    add(format, VLLocalizedString("Font Set..."), QStringLiteral("chooseFontSet:"));
    format->addSeparator();
    QMenu *shape = format->addMenu(VLLocalizedString("Topic Shape"));
    m_router.validateMenuBeforeShowing(shape);
    // The tags are the shape codes; the default lets the topic inherit again.
    const struct
    {
        // The untranslated title; the loop below passes it through VLLocalizedString.
        const char *title;
        // The codes follow no order on screen: Rounded Rectangle is third in the list but has code
        // 8, and code 3 has no entry. Rows can be moved freely as long as each title keeps its
        // code.
        int tag;
    } shapeItems[] = {{"Default", 0},
                      {"Rectangle", 1},
                      {"Rounded Rectangle", 8},
                      {"Chamfered Rectangle", 9},
                      {"Oval", 4},
                      {"Parallelogram Left", 6},
                      {"Parallelogram Right", 7},
                      {"Arrow Left", 10},
                      {"Arrow Right", 11},
                      {"Line", 2},
                      {"Cloud", 5},
                      {"Custom", 12}};
    // All twelve entries share one selector. If the router has no action for it yet, Default takes
    // the router's own and the other eleven get separate ones, so no title or tag overwrites
    // another.
    for (const auto &each : shapeItems)
        add(shape, VLLocalizedString(each.title), QStringLiteral("changeTopicShape:"), QString(), each.tag);
    add(format, VLLocalizedString("Reset Formatting"), QStringLiteral("resetTopicFormatting:"));
    add(format, VLLocalizedString("Revert to Default Layout"), QStringLiteral("revertToDefaultLayout:"));
    add(format, VLLocalizedString("Reset Location"), QStringLiteral("resetTopicLocation:"));
    add(format, VLLocalizedString("Arrange Subtopics"), QStringLiteral("arrangeSubTopics:"));

    QMenu *view = addMenu(VLLocalizedString("View"));
    // The two sidebar items share a selector, and only the tag tells them apart: 1 for left, 0 for
    // right.
    sidebarPositionLeftMenuItem =
        add(view, VLLocalizedString("Sidebar on Left"), QStringLiteral("switchSidebarSides:"), QString(), 1);
    sidebarPositionRightMenuItem =
        add(view, VLLocalizedString("Sidebar on Right"), QStringLiteral("switchSidebarSides:"), QString(), 0);
    // Here too the tag alone separates the pair: 0 for the sidebar, 1 for the bottom.
    notesPositionInSidebarMenuItem =
        add(view, VLLocalizedString("Notes in Sidebar"), QStringLiteral("switchNotesPosition:"), QString(), 0);
    notesPositionAtBottomMenuItem =
        add(view, VLLocalizedString("Notes at Bottom"), QStringLiteral("switchNotesPosition:"), QString(), 1);
    // The items are not put into an action group, so Qt does not clear one when its partner is
    // chosen. Whatever updates the ticks has to set both items of a pair.
    for (QAction *item : {sidebarPositionLeftMenuItem.data(), sidebarPositionRightMenuItem.data(),
                          notesPositionInSidebarMenuItem.data(), notesPositionAtBottomMenuItem.data()})
        item->setCheckable(true);
    view->addSeparator();
    // Validation titles these after the panes' state.
    add(view, VLLocalizedString("Hide Outline View"), QStringLiteral("toggleShowOutlineView:"));
    add(view, VLLocalizedString("Hide Notes"), QStringLiteral("toggleShowNotes:"));
    add(view, VLLocalizedString("Hide Presentation Slides"), QStringLiteral("toggleShowPresentationSlides:"));
    view->addSeparator();
    // Ctrl+= too: on most keyboards "+" needs Shift.
    add(view, VLLocalizedString("Zoom In"), QStringLiteral("zoomIn:"), QStringLiteral("Ctrl++"))
        ->setShortcuts({QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))});
    add(view, VLLocalizedString("Zoom Out"), QStringLiteral("zoomOut:"), QStringLiteral("Ctrl+-"));
    add(view, VLLocalizedString("Actual Size"), QStringLiteral("zoomToActualSize:"), QStringLiteral("Ctrl+0"));
    add(view, VLLocalizedString("Zoom to Fit Map"), QStringLiteral("zoomToFitMap:"));
    add(view, VLLocalizedString("Zoom to Fit Selection"), QStringLiteral("zoomToFitSelection:"));
    view->addSeparator();
    // The canvas's levels, for the selected topics.
    add(view, VLLocalizedString("Collapse"), QStringLiteral("expandChildrenLevels:"), QString(), 0);
    // The tag is a code rather than a plain count. 0, 1 and 2 match the number of levels shown,
    // but 3 means all levels and 4 means focusing on the topic.
    add(view, VLLocalizedString("Show One Level"), QStringLiteral("expandChildrenLevels:"), QString(), 1);
    add(view, VLLocalizedString("Show Two Levels"), QStringLiteral("expandChildrenLevels:"), QString(), 2);
    add(view, VLLocalizedString("Show All Levels"), QStringLiteral("expandChildrenLevels:"), QString(), 3);
    add(view, VLLocalizedString("Focus On Topic"), QStringLiteral("expandChildrenLevels:"), QString(), 4);
    view->addSeparator();
    add(view, VLLocalizedString("Hide Toolbar"), QStringLiteral("toggleToolbarShown:"));
    QAction *fullScreen = add(view, VLLocalizedString("Enter Full Screen"), QStringLiteral("toggleFullScreen:"));
    // `add` takes a single key, so an item with two gets them here in one call; a second
    // `setShortcut` would replace the first.
    fullScreen->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Meta+F")), QKeySequence(Qt::Key_F11)});
    view->addSeparator();
    add(view, VLLocalizedString("Start Presentation"), QStringLiteral("presenterStartPresentation:"),
        QStringLiteral("Ctrl+Alt+P"));
    add(view, VLLocalizedString("Start Presentation from Selected Slide"),
        QStringLiteral("presenterStartPresentationFromSelectedSlide:"), QStringLiteral("Ctrl+Shift+Alt+P"));
    add(view, VLLocalizedString("Start Walkthrough"), QStringLiteral("presenterStartWalkthrough:"),
        QStringLiteral("Ctrl+Alt+W"));

    // Kept in a member, so that the Window menu can be reached without comparing translated
    // titles.
    m_windowMenu = addMenu(VLLocalizedString("Window"));
    add(m_windowMenu, VLLocalizedString("Minimize"), QStringLiteral("performMiniaturize:"), QStringLiteral("Ctrl+M"));
    m_windowMenu->addSeparator();
    add(m_windowMenu, VLLocalizedString("Screenwriter"), QStringLiteral("showScreenwriterWindow:"));
    QMenu *media = m_windowMenu->addMenu(VLLocalizedString("Media Library"));
    m_router.validateMenuBeforeShowing(media);
    add(media, VLLocalizedString("Show Media Library"), QStringLiteral("showMediaLibrary:"));
    media->addSeparator();
    add(media, VLLocalizedString("Images"), QStringLiteral("showImageLibrary:"));
    add(media, VLLocalizedString("Adornments"), QStringLiteral("showAdornments:"));
    add(media, VLLocalizedString("Background Textures"), QStringLiteral("showBackgroundTextures:"));
    add(media, VLLocalizedString("Photos"), QStringLiteral("showPhotoLibrary:"));
    add(media, VLLocalizedString("Links"), QStringLiteral("showLinkLibrary:"));
    m_windowMenu->addSeparator();
    // The inspector groups' entries take this item's place.
    inspectorDynamicMenuPlaceholder = m_windowMenu->addAction(VLLocalizedString("Inspectors"));
    // This action is made on the menu itself, not through `add`, so it has no selector from the
    // router. `insertItemAfter` finds its place through the menu that holds the anchor, so the
    // placeholder must still be in the menu when entries are inserted after it, and may be removed
    // only then.
    inspectorDynamicMenuPlaceholder->setObjectName(QStringLiteral("inspectorDynamicMenuPlaceholder"));
    // Disabled, so that the user cannot choose it while it holds the place.
    inspectorDynamicMenuPlaceholder->setEnabled(false);
    m_windowMenu->addSeparator();

    QMenu *help = addMenu(VLLocalizedString("Help"));
    // The role moves this item to the application menu on macOS, like those of Quit and
    // Preferences.
    add(help, VLLocalizedString("About Vellumar"), QStringLiteral("orderFrontStandardAboutPanel:"))
        ->setMenuRole(QAction::AboutRole);
    help->addSeparator();
    // The maker's pages; without the site's address they stay off.
    add(help, VLLocalizedString("Vellumar Help"), QStringLiteral("showHelp:"), QStringLiteral("F1"));
    add(help, VLLocalizedString("Introductory Tutorial"), QStringLiteral("showIntroductoryTutorial:"));
    add(help, VLLocalizedString("Video Tutorials"), QStringLiteral("showVideoTutorials:"));
    add(help, VLLocalizedString("Mind Map Gallery"), QStringLiteral("showMindMapGallery:"));
    add(help, VLLocalizedString("Newsletter Signup..."), QStringLiteral("newsletterSignup:"));
    add(help, VLLocalizedString("Update History"), QStringLiteral("showUpdateHistory:"));
    help->addSeparator();
    add(help, VLLocalizedString("Vellumar Website"), QStringLiteral("visitVellumar:"));
    add(help, VLLocalizedString("Send Feedback..."), QStringLiteral("sendFeedback:"));
    add(help, VLLocalizedString("Report a Problem..."), QStringLiteral("submitDefectReport:"));
}

VLMainMenu::~VLMainMenu()
{
    // Deleting a top-level menu also deletes its submenus, which are its children. Actions taken
    // from the router are not deleted with it, since adding an action to a menu does not hand over
    // ownership.
    qDeleteAll(m_menus);
}

// Makes a top-level menu, appends it to the bar's order and registers it for validation. Use it
// for menus on the bar only; a submenu entered in `m_menus` would appear on the bar and be deleted
// twice.
QMenu *VLMainMenu::addMenu(const QString &title)
{
    // Made without a parent, and a menu bar does not take ownership either, so the destructor has
    // to delete it.
    auto *menu = new QMenu(title);
    m_menus.append(menu);
    m_router.validateMenuBeforeShowing(menu);
    return menu;
}

// Appends one item and returns its action, so that callers can add further keys, a role or a tick.
// The router's own action is used only while the selector is new to it. For
// "switchNotesPosition:", "Notes in Sidebar" can take that action, while "Notes at Bottom" gets a
// fresh one; with a shared action the second title and tag would overwrite the first.
QAction *VLMainMenu::add(QMenu *menu, const QString &title, const QString &selector, const QString &shortcut, int tag)
{
    // Items that share a selector but differ by tag get actions of their own.
    QAction *item =
        m_router.existingAction(selector) ? m_router.makeAction(selector, title) : m_router.action(selector);
    // Only `makeAction` is given the title, so it is set here for an action that came from
    // `action(selector)`.
    item->setText(title);
    // An empty string leaves the action's keys alone instead of clearing them.
    if (!shortcut.isEmpty())
        item->setShortcut(QKeySequence(shortcut));
    // A tag of 0 is not stored. Items whose code is 0, such as PNG, Default, Collapse and "Sidebar
    // on Right", therefore carry no tag, and code that reads tags has to treat a missing one as 0.
    if (tag)
        VLCommandRouter::setTagOfAction(item, tag);
    menu->addAction(item);
    return item;
}

// Compares with the title on display, so the caller must pass the localized text. Only top-level
// menus are searched; the first match wins, and null means there is none.
QMenu *VLMainMenu::menuTitled(const QString &title) const
{
    for (QMenu *menu : m_menus) {
        if (menu->title() == title)
            return menu;
    }
    return nullptr;
}

// The bar shows the menus but does not own them, so several bars can show the same ones. A menu
// appended to `m_menus` later does not reach a bar that was filled before.
void VLMainMenu::attachToMenuBar(QMenuBar *menuBar) const
{
    for (QMenu *menu : m_menus)
        menuBar->addMenu(menu);
}

// Joins the items of the top-level menus in bar order. The list is built anew on each call, so it
// takes in items inserted or removed since the last one.
QList<QAction *> VLMainMenu::allMenuItems() const
{
    QList<QAction *> items;
    for (QMenu *menu : m_menus)
        items << VLMenu::allMenuItems(menu);
    return items;
}

// Can return several actions, because items may share a selector: "switchNotesPosition:" finds
// both notes items of the View menu. The comparison is exact, so the trailing colon belongs to the
// argument. No match gives an empty list.
QList<QAction *> VLMainMenu::itemsWithSelector(const QString &selector) const
{
    QList<QAction *> found;
    for (QAction *item : allMenuItems()) {
        if (VLCommandRouter::selectorOfAction(item) == selector)
            found << item;
    }
    return found;
}

// Takes the item out of each menu that holds it but does not delete it, so it can be inserted
// again. Other widgets that show the same action keep it, and null is ignored.
void VLMainMenu::removeItem(QAction *item)
{
    if (!item)
        return;
    // `associatedObjects` returns a list of its own, so removing the action from a menu does not
    // disturb the loop.
    for (QObject *widget : item->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->removeAction(item);
    }
}

// Places the item directly behind `after`, which must not be null; nothing happens if `after` is
// in no menu. To insert several in order, pass the item just inserted as the next anchor:
// inserting A and then B behind the same X gives X, B, A.
void VLMainMenu::insertItemAfter(QAction *after, QAction *item)
{
    for (QObject *widget : after->associatedObjects()) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (!menu)
            continue;
        const QList<QAction *> actions = menu->actions();
        const qsizetype index = actions.indexOf(after);
        // A menu can insert only in front of an action, so the successor is used. With three
        // actions and `after` at index 1, the item goes before index 2; with `after` at index 2
        // there is no successor and it is appended.
        if (index + 1 < actions.size())
            menu->insertAction(actions.at(index + 1), item);
        else
            menu->addAction(item);
        // Stops at the first menu found, so an anchor shown in two menus gets its new neighbour in
        // one of them only.
        return;
    }
}

// Appends the Find submenu to the menu it is given, so the place of the call in the constructor,
// after Spelling, decides where it shows. The submenu is a child of that menu and is deleted with
// it.
void VLMainMenu::addFindMenu(QMenu *edit)
{
    QMenu *find = edit->addMenu(VLLocalizedString("Find"));
    m_router.validateMenuBeforeShowing(find);
    // The four items have distinct selectors, so none of them needs a tag.
    add(find, VLLocalizedString("Find and Replace..."), QStringLiteral("searchAndReplace:"), QStringLiteral("Ctrl+F"));
    add(find, VLLocalizedString("Find Next"), QStringLiteral("findNext:"), QStringLiteral("Ctrl+G"));
    add(find, VLLocalizedString("Find Previous"), QStringLiteral("findPrevious:"), QStringLiteral("Ctrl+Shift+G"));
    add(find, VLLocalizedString("Use Selection for Find"), QStringLiteral("enterTextIntoFindPanel:"),
        QStringLiteral("Ctrl+E"));
}
