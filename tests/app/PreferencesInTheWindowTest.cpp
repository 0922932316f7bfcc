// The preferences window opened from Edit ▸ Preferences…: its four panes in
// their order with their registered descriptions, the Outline View pane's
// font size typed in and taken by the open outline, the Text pane's
// switches, a change made elsewhere shown in the pane, and what a fresh user
// starts with.

#include "AppTestSupport.h"
#include "WindowTestSupport.h"

#include "app/VLMainMenu.h"
#include "app/VLPreferencePanes.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLAttributedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPreferencesWindow.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "screenwriter/VLPreferencesScreenwriter.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Each test may change these keys, so SetUp keeps the user's values for them and TearDown writes
// them back. They are one key of the General pane, four of the Outline View pane and the nine of
// the Text pane. A test that touches a key not listed here has to put it back itself, as the
// report address and screenwriter tests do.
const QStringList kPaneKeys{"OpenNewDocumentOnActivate",
                            "OutlineAlternatingBackground",
                            "OutlineHorizontalGrid",
                            "OutlineVerticalGrid",
                            "OutlineTextSize",
                            "TextCheckSpellingWhileTyping",
                            "TextCheckGrammerWithSpelling",
                            "TextAutomaticallyCorrectSpelling",
                            "TextSmartCopyPaste",
                            "TextAutomaticQuoteSubstitution",
                            "TextAutomaticDashSubstitution",
                            "TextAutomaticLinkDetection",
                            "TextAutomaticDataDetection",
                            "TextAutomaticTextReplacement"};

// The fixture drives the shared preferences window as a user would and records in posted the name
// of each outline or text notification, in the order they arrive. Tests clear posted just before
// the step they measure, so that notifications from their own setup do not count.
struct PreferencesInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLPreferencesController &preferences = VLPreferencesController::sharedPreferences();
    QVariantMap saved;
    QStringList posted;
    // Serves only as the identity under which observers are registered, so that one removeObserver
    // call in TearDown can name them, including the one the Screenwriter test adds.
    QObject observer;

    void SetUp() override
    {
        auto &defaults = VLUserDefaults::standardUserDefaults();
        // Only values the user has set are kept. Reading a key without this check could pick up
        // its registered default and later write that back as a user value.
        for (const QString &key : kPaneKeys)
            if (defaults.hasUserValueForKey(key))
                saved.insert(key, defaults.objectForKey(key));
        auto &center = VLNotificationCenter::defaultCenter();
        for (const QString &name : {VLOutlineViewController::UIUpdateNotification, VLTextPreferencesDidUpdate})
            center.addObserver(&observer, name, nullptr, [this](const VLNotification &n) { posted << n.name(); });
    }
    void TearDown() override
    {
        // Goes first because the Screenwriter test registers a lambda that refers to its local
        // list, and that list is gone once the test body has returned. Writing the defaults back
        // below must not reach it.
        VLNotificationCenter::defaultCenter().removeObserver(&observer);
        if (preferences.window())
            preferences.window()->hide();
        // Cleared before the documents close, so the router is not left holding a window that is
        // going away.
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
        auto &defaults = VLUserDefaults::standardUserDefaults();
        // Keys missing from saved are written too: value() gives an invalid QVariant for them, so
        // a value set by the test is not simply left in place.
        for (const QString &key : kPaneKeys)
            defaults.setObjectForKey(saved.value(key), key);
    }

    // Edit ▸ Preferences… clicked in the open menu.
    void openPreferencesFromTheMenu()
    {
        // The ASSERT macros below leave only this helper, not the test that calls it. That is why
        // callers check the pane they get before using it.
        QMenu *edit = app.mainMenu().menuTitled("Edit");
        QAction *item = nullptr;
        for (QAction *action : edit->actions())
            if (action->text() == QLatin1String("Preferences..."))
                item = action;
        ASSERT_TRUE(item);
        EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
        // popup() returns at once, where exec() would block until the menu closed and the test
        // could never click. The menu is settled before the enabled state and the item's geometry
        // are read, since both are wanted as they are in the open menu.
        edit->popup(QPoint(10, 10));
        vltest::settleWindow();
        ASSERT_TRUE(item->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(item).center());
        vltest::settleWindow();
        ASSERT_TRUE(preferences.window() && preferences.window()->isVisible());
    }
    // Looks the row up by its title, so tests do not depend on the pane order. An unknown title is
    // reported as a failure without stopping the test, and the pane shown stays as it was.
    void clickPane(const QString &title)
    {
        QListWidget *list = preferences.paneList();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == title) {
                // An item view takes its mouse events on the viewport, and visualItemRect() gives
                // its result in viewport coordinates, so the two belong together.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
                vltest::settleWindow();
                return;
            }
        }
        ADD_FAILURE() << qPrintable(title);
    }
    // A click on the box itself, as a user clicks it.
    static void clickBox(QCheckBox *box)
    {
        // A click without a position goes to the widget's centre, which can lie beyond the label
        // when the layout stretches the box. Eight pixels in from the left at half height lands on
        // the indicator.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        vltest::settleWindow();
    }
    // Reads the titles as the list shows them, which is the sorted order and not the order of
    // registration.
    QStringList listedTitles() const
    {
        QStringList titles;
        for (int row = 0; row < preferences.paneList()->count(); ++row)
            titles << preferences.paneList()->item(row)->text();
        return titles;
    }
};

TEST_F(PreferencesInTheWindow, FourPanesAreRegisteredWithTheirDescriptionsAndListedInTheirOrder)
{
    struct Expected
    {
        const char *title;
        const char *identifier;
        const char *className;
        const char *nib;
        const char *icon;
        int ordering;
        QVariantMap defaults;
    };
    // The rows stand in registration order, because they are compared index by index with
    // registeredPanes(). Their ordering values run 0, 10, 20, 10. Sorted, that is 0, 10, 10, 20,
    // which puts Screenwriter before Text although it was registered after it.
    const QList<Expected> expected = {
        {"General", "com.vellumar.app.VLGeneralPreferences", "VLPreferencesGeneral", "PreferencesGeneral",
         "NSPreferencesGeneral", 0, VLPreferencePanes::generalDefaults()},
        {"Outline View", "com.vellumar.app.VLOutlineViewPreferences", "VLPreferencesOutlineView",
         "PreferencesOutlineView", "OutlineView32", 10, VLPreferencePanes::outlineViewDefaults()},
        {"Text", "com.vellumar.app.VLTextPreferences", "VLPreferencesText", "PreferencesText", "TEditNote32", 20,
         VLPreferencePanes::textDefaults()},
        {"Screenwriter", "com.vellumar.app.VLScreenwriterPreferences", "VLPreferencesScreenwriter",
         "PreferencesScreenwriter", "script32", 10, VLPreferencesScreenwriter::defaultValuesDictionary()},
    };
    const QList<QVariantMap> &registered = preferences.registeredPanes();
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(registered.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Expected &e = expected.at(i);
        const QVariantMap &pane = registered.at(i);
        SCOPED_TRACE(e.title);
        EXPECT_EQ(pane.value("category").toString(), "General");
        EXPECT_EQ(pane.value("title").toString(), e.title);
        EXPECT_EQ(pane.value("shortTitle").toString(), e.title);
        EXPECT_EQ(pane.value("identifier").toString(), e.identifier);
        EXPECT_EQ(pane.value("className").toString(), e.className);
        EXPECT_EQ(pane.value("nib").toString(), e.nib);
        EXPECT_EQ(pane.value("icon").toString(), e.icon);
        EXPECT_EQ(pane.value("ordering").toInt(), e.ordering);
        EXPECT_FALSE(pane.value("hidden").toBool());
        EXPECT_EQ(pane.value("defaultsDictionary").toMap(), e.defaults);
        // Only checks that each key with a default is listed; defaultsArray may hold further keys.
        for (const QString &key : e.defaults.keys())
            EXPECT_TRUE(pane.value("defaultsArray").toStringList().contains(key)) << qPrintable(key);
    }
    // The screenwriter's defaults are registered with its pane.
    const QVariantMap defaults = VLUserDefaults::standardUserDefaults().registeredDefaults();
    // Taken from the registered defaults and not through the normal lookup, so a margin set by the
    // user cannot change the result.
    EXPECT_EQ(defaults.value("SWLeftMarginPageSettingPreferenceKey").toFloat(), 108.0f);
    EXPECT_EQ(defaults.value("SWDefaultSectionPreferenceKey").toString(), "Scene Heading");
    EXPECT_EQ(defaults.value("SWEnterActionPreferenceKey").toMap().value("Character").toString(), "Dialogue");

    ASSERT_TRUE(vltest::newDocumentAsKeyWindow());
    openPreferencesFromTheMenu();
    // Equal orderings keep their registration order.
    EXPECT_EQ(listedTitles(), QStringList({"General", "Outline View", "Screenwriter", "Text"}));
    EXPECT_EQ(preferences.currentPane()->objectName(), "VLPreferencesGeneral");
}

// What a user starts with before setting anything.
TEST_F(PreferencesInTheWindow, AFreshUserStartsWithTheRegisteredSwitches)
{
    // The test program launched with no settings of its own.
    EXPECT_EQ(g_documentsOpenedAtLaunch.size(), 1);
    // The single document opened at launch fits the first switch below, which is on by default.
    // The switches are read from the registered defaults, so values stored by other tests play no
    // part.
    const QVariantMap defaults = VLUserDefaults::standardUserDefaults().registeredDefaults();
    const QList<std::pair<const char *, bool>> switches = {
        {"OpenNewDocumentOnActivate", true},        {"OutlineAlternatingBackground", true},
        {"OutlineHorizontalGrid", false},           {"OutlineVerticalGrid", false},
        {"TextCheckSpellingWhileTyping", true},     {"TextCheckGrammerWithSpelling", false},
        {"TextAutomaticallyCorrectSpelling", true}, {"TextSmartCopyPaste", true},
        {"TextAutomaticQuoteSubstitution", false},  {"TextAutomaticDashSubstitution", false},
        {"TextAutomaticLinkDetection", false},      {"TextAutomaticDataDetection", false},
        {"TextAutomaticTextReplacement", true}};
    for (const auto &[key, value] : switches) {
        // A missing key would read as false and so pass for the seven switches expected to be off.
        // Its presence is therefore checked first.
        ASSERT_TRUE(defaults.contains(key)) << key;
        EXPECT_EQ(defaults.value(key).toBool(), value) << key;
    }
    // The registered size is a double, while a size typed in the pane is stored as an integer, as
    // the next test shows. Code that reads this key has to accept both.
    EXPECT_EQ(defaults.value("OutlineTextSize").typeId(), QMetaType::Double);
}

// Preferences ▸ Outline View, 16 in the size field: stored as the integer
// 16, announced once, and the open outline shows its titles at 16 points.
TEST_F(PreferencesInTheWindow, ASizeTypedInTheOutlinePaneReloadsTheOpenOutline)
{
    auto &defaults = VLUserDefaults::standardUserDefaults();
    // Starts from a small size, so that the change to 16 must make the row visibly taller.
    defaults.setIntegerForKey(9, "OutlineTextSize");
    const auto document = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(document);
    VLMainWindowController *window = vltest::windowControllerOf(document.get());
    VLDMap *map = document->vellumarDocument()->selectedMap();
    const NodePtr a = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, "Apples");
    window->window()->resize(1200, 800);
    window->window()->show();
    vltest::settleWindow();
    QTreeView *outline = window->outlineViewController()->outlineView();
    // The row of the new topic needs an expanded parent, otherwise visualRect() gives an empty
    // rectangle and the later height comparison would prove nothing.
    outline->expandAll();
    vltest::settleWindow();
    const QModelIndex row = window->outlineViewController()->indexForNode(a.get());
    ASSERT_TRUE(row.isValid());
    const int smallRow = outline->visualRect(row).height();

    openPreferencesFromTheMenu();
    clickPane("Outline View");
    auto *pane = qobject_cast<VLPreferencesOutlineView *>(preferences.currentPane());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->fontSizeTextField->text(), "9");
    // Drops whatever setting the size to 9 and opening the window may have posted, so that the
    // check below counts the typed change alone.
    posted.clear();
    pane->fontSizeTextField->setFocus();
    // Without the selection the digits would be added to the 9 already in the field instead of
    // replacing it.
    pane->fontSizeTextField->selectAll();
    QTest::keyClicks(pane->fontSizeTextField, "16");
    QTest::keyClick(pane->fontSizeTextField, Qt::Key_Return);
    vltest::settleWindow();
    EXPECT_EQ(defaults.objectForKey("OutlineTextSize").toInt(), 16);
    const int type = defaults.objectForKey("OutlineTextSize").typeId();
    // Either integer type will do. The check rules out the typed string "16" and a double, both of
    // which would pass the toInt() comparison above.
    EXPECT_TRUE(type == QMetaType::LongLong || type == QMetaType::Int) << type;
    EXPECT_EQ(posted, QStringList{"VLOutlineViewUIUpdate"});
    const VLAttributedString title = a->simplifiedAttributedString();
    EXPECT_EQ(title.attributesAtIndex(0).value(VLTextAttribute::Font).value<QFont>().pointSizeF(), 16.0);
    // The index is asked for again because a plain QModelIndex must not be kept across a change of
    // the model, and the new size reloads the outline.
    EXPECT_GT(outline->visualRect(window->outlineViewController()->indexForNode(a.get())).height(), smallRow);

    // Not a number: nothing is stored, the field shows the stored size again.
    posted.clear();
    // The rejected text goes the same way as the valid number, with Return ending the edit, so the
    // only difference is that "big" cannot be read as a size.
    pane->fontSizeTextField->selectAll();
    QTest::keyClicks(pane->fontSizeTextField, "big");
    QTest::keyClick(pane->fontSizeTextField, Qt::Key_Return);
    vltest::settleWindow();
    EXPECT_EQ(defaults.objectForKey("OutlineTextSize").toInt(), 16);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(pane->fontSizeTextField->text(), "16");

    // A check box stores once; a change made elsewhere shows in the pane.
    clickBox(pane->horizontalGridCheckbox);
    EXPECT_TRUE(defaults.boolForKey("OutlineHorizontalGrid"));
    EXPECT_EQ(posted, QStringList{"VLOutlineViewUIUpdate"});
    defaults.setIntegerForKey(12, "OutlineTextSize");
    // Nothing is settled between the store and this check, so the pane has to follow the change
    // within the setter call itself.
    EXPECT_EQ(pane->fontSizeTextField->text(), "12");
    // One notification from the check box and one from setting 12 directly. The rejected text
    // added none.
    EXPECT_EQ(posted.size(), 2);
}

// General: the untitled document at launch, and where error reports go.
TEST_F(PreferencesInTheWindow, TheGeneralPaneStoresTheLaunchSwitchAndTheReportAddress)
{
    ASSERT_TRUE(vltest::newDocumentAsKeyWindow());
    auto &defaults = VLUserDefaults::standardUserDefaults();
    // This key is not in kPaneKeys, so the test keeps its value and writes it back at the end.
    const QVariant address = defaults.objectForKey("VLErrorReportURL");
    openPreferencesFromTheMenu();
    clickPane("General");
    auto *pane = qobject_cast<VLPreferencesGeneral *>(preferences.currentPane());
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->openNewDocumentOnActivateCheckbox->isChecked());
    clickBox(pane->openNewDocumentOnActivateCheckbox);
    EXPECT_FALSE(defaults.boolForKey("OpenNewDocumentOnActivate"));
    // The stored switch must also reach the application: with it off and no modifier held, no
    // untitled document is to be opened.
    EXPECT_FALSE(app.applicationShouldOpenUntitledFile(Qt::NoModifier));

    pane->errorReportURLField->setFocus();
    // Nothing is selected first, so the stored address equals the typed one only if the field
    // starts empty.
    QTest::keyClicks(pane->errorReportURLField, "https://reports.example/upload");
    QTest::keyClick(pane->errorReportURLField, Qt::Key_Return);
    EXPECT_EQ(defaults.stringForKey("VLErrorReportURL"), "https://reports.example/upload");
    // Emptied: reports stay on this computer again.
    pane->errorReportURLField->selectAll();
    QTest::keyClick(pane->errorReportURLField, Qt::Key_Backspace);
    QTest::keyClick(pane->errorReportURLField, Qt::Key_Return);
    // Emptying the field has to remove the user's value altogether. An empty string left in the
    // defaults would still count as a user value.
    EXPECT_FALSE(defaults.hasUserValueForKey("VLErrorReportURL"));
    defaults.setObjectForKey(address, "VLErrorReportURL");
}

// Screenwriter: the page margins as whole points, stored as the field gives
// them and announced for the page; the section a new script starts with.
TEST_F(PreferencesInTheWindow, TheScreenwriterPaneShowsAndStoresTheMarginsAndTheFirstSection)
{
    ASSERT_TRUE(vltest::newDocumentAsKeyWindow());
    auto &defaults = VLUserDefaults::standardUserDefaults();
    // Removing the user's values makes the pane fall back on the registered defaults, which are
    // the 108 points and "Scene Heading" expected below.
    const QStringList keys{"SWLeftMarginPageSettingPreferenceKey", "SWDefaultSectionPreferenceKey"};
    for (const QString &key : keys)
        defaults.removeObjectForKey(key);
    // Stored before the pane is shown, to see how whole-number fields present a fractional margin:
    // 100.5 appears as 100.
    defaults.setDoubleForKey(100.5, "SWTopMarginPageSettingPreferenceKey");
    QList<QVariantMap> scopes;
    VLNotificationCenter::defaultCenter().addObserver(
        &observer, VLPreferencesScreenwriter::PreferencesChangedNotification, nullptr,
        [&](const VLNotification &n) { scopes << n.userInfo(); });
    openPreferencesFromTheMenu();
    clickPane("Screenwriter");
    auto *pane = qobject_cast<VLPreferencesScreenwriter *>(preferences.currentPane());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->leftMargin->value(), 108);
    EXPECT_EQ(pane->rightMargin->value(), 72);
    EXPECT_EQ(pane->topMargin->value(), 100); // the fraction dropped
    EXPECT_EQ(pane->defaultSection->currentData().toString(), "Scene Heading");

    pane->leftMargin->setFocus();
    pane->leftMargin->selectAll();
    // No Return follows, so the margin has to be stored while it is being typed. Several
    // notifications may come from the two digits, which is why only the last one is looked at.
    QTest::keyClicks(pane->leftMargin, "90");
    EXPECT_EQ(defaults.floatForKey("SWLeftMarginPageSettingPreferenceKey"), 90.0f);
    ASSERT_FALSE(scopes.isEmpty());
    EXPECT_EQ(scopes.last().value("affected").toString(), "page");
    // Setting the index from code emits the combo box's change signal just as a user's choice
    // would. Index 2 is "Character", and the announced scope changes from "page" to
    // "continuations".
    pane->defaultSection->setCurrentIndex(2);
    EXPECT_EQ(defaults.stringForKey("SWDefaultSectionPreferenceKey"), "Character");
    EXPECT_EQ(scopes.last().value("affected").toString(), "continuations");
    // These keys lie outside kPaneKeys, so TearDown would leave them set for the tests that
    // follow.
    for (const QString &key : keys + QStringList{"SWTopMarginPageSettingPreferenceKey"})
        defaults.removeObjectForKey(key);
}

TEST_F(PreferencesInTheWindow, ATextSwitchStoresAllNineKeysAndAnnouncesItOnce)
{
    ASSERT_TRUE(vltest::newDocumentAsKeyWindow());
    auto &defaults = VLUserDefaults::standardUserDefaults();
    // With no user values left, the pane opens on the registered defaults, and
    // hasUserValueForKey() further down can only be true through the click.
    for (const QString &key : VLPreferencesText::keys())
        defaults.removeObjectForKey(key);
    openPreferencesFromTheMenu();
    clickPane("Text");
    auto *pane = qobject_cast<VLPreferencesText *>(preferences.currentPane());
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->checkSpellingWhileTyping->isChecked());
    EXPECT_FALSE(pane->checkGrammerWithSpelling->isChecked());
    posted.clear();
    clickBox(pane->checkSpellingWhileTyping);
    EXPECT_EQ(posted, QStringList{"VLTextPreferencesDidUpdate"});
    // In the order of VLPreferencesText::keys(). The click turns the first from true to false; the
    // other eight keep their registered values, which are now written out as user values too.
    const QList<bool> stored{false, false, true, true, false, false, false, false, true};
    for (int i = 0; i < stored.size(); ++i) {
        const QString key = VLPreferencesText::keys().at(i);
        EXPECT_TRUE(defaults.hasUserValueForKey(key)) << qPrintable(key);
        EXPECT_EQ(defaults.boolForKey(key), stored.at(i)) << qPrintable(key);
    }
    // The spelling menu item changes the key elsewhere: the box follows.
    defaults.setBoolForKey(true, "TextCheckSpellingWhileTyping");
    EXPECT_TRUE(pane->checkSpellingWhileTyping->isChecked());
}

} // namespace
