/*
 * Checks how a selector finds its target and how file panel requests become paths. The router asks
 * the key window's target first and the application's after it, and the target it finds both
 * performs the action and decides whether the action is enabled. One recording target stands for
 * each of the two, so a test can see which was chosen and what reached it. The panel test calls
 * the static helpers directly, then runs a scripted presenter that takes its answers from a queue.
 */
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Answers the selectors it is given and records what it performed.
struct RecordingTarget : VLCommandTarget
{
    QStringList answers;
    // A selector listed here must also be in answers, since it is found first and refused only at
    // validation.
    QStringList disabled;
    QStringList performed;
    bool respondsToSelector(const QString &selector) const override { return answers.contains(selector); }
    void performSelector(const QString &selector, QAction *) override { performed << selector; }
    bool validateUserInterfaceItem(const QString &selector, QAction *) override { return !disabled.contains(selector); }
};

} // namespace

TEST(CommandRouter, WindowBeforeApplicationAndValidationDecidesEnabling)
{
    VLCommandRouter router;
    RecordingTarget application;
    application.answers = {"saveDocument:", "terminate:"};
    RecordingTarget windowTarget;
    windowTarget.answers = {"saveDocument:", "undo:"};
    windowTarget.disabled = {"undo:"};
    router.setApplicationTarget(&application);
    QWidget window;
    router.setTargetForWindow(&window, &windowTarget);

    // Without a key window only the application answers.
    EXPECT_EQ(router.targetForSelector("saveDocument:"), &application);
    // The window is never shown, so it is made the key window by hand.
    router.setKeyWindowOverride(&window);
    EXPECT_EQ(router.targetForSelector("saveDocument:"), &windowTarget);
    EXPECT_EQ(router.targetForSelector("terminate:"), &application);
    EXPECT_EQ(router.targetForSelector("nobody:"), nullptr);

    // One action per selector; triggering it goes through the chain.
    QAction *save = router.action("saveDocument:");
    EXPECT_EQ(router.action("saveDocument:"), save);
    EXPECT_EQ(VLCommandRouter::selectorOfAction(save), QStringLiteral("saveDocument:"));
    // Both targets answer this selector, so the record in windowTarget shows that triggering
    // prefers the window as well.
    save->trigger();
    EXPECT_EQ(windowTarget.performed, QStringList{"saveDocument:"});

    // Items nobody answers, or that their target refuses, are disabled and
    // do nothing when sent anyway.
    QMenu menu;
    menu.addAction(router.action("nobody:"));
    menu.addAction(router.action("undo:"));
    menu.addAction(save);
    // Enabling is computed here from the targets as they are now, so it has to run before the
    // isEnabled checks.
    router.validateAllActions();
    EXPECT_FALSE(router.action("nobody:")->isEnabled());
    EXPECT_FALSE(router.action("undo:")->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(router.sendAction("undo:", router.action("undo:")));
    // The false result alone would not show that the target was left untouched.
    EXPECT_FALSE(windowTarget.performed.contains("undo:"));

    // A removed window no longer answers.
    router.setTargetForWindow(&window, nullptr);
    EXPECT_EQ(router.targetForSelector("saveDocument:"), &application);
}

TEST(FilePanelPresenter, FilterAndExtension)
{
    VLFilePanelRequest request;
    request.extensions = {"vl5", "vltheme"};
    request.typeDescription = "Vellumar Documents";
    EXPECT_EQ(VLFilePanelPresenter::nameFilter(request), QStringLiteral("Vellumar Documents (*.vl5 *.vltheme)"));
    EXPECT_EQ(VLFilePanelPresenter::pathWithExtension("/a/plan", request), QStringLiteral("/a/plan.vl5"));
    // An extension from the request counts in either letter case, and the path keeps its own
    // spelling.
    EXPECT_EQ(VLFilePanelPresenter::pathWithExtension("/a/plan.VL5", request), QStringLiteral("/a/plan.VL5"));
    // Since .txt is not in the request, the first extension is appended and nothing is replaced.
    EXPECT_EQ(VLFilePanelPresenter::pathWithExtension("/a/plan.v1.txt", request), QStringLiteral("/a/plan.v1.txt.vl5"));
    // An empty path stays empty rather than turning into a bare ".vl5".
    EXPECT_EQ(VLFilePanelPresenter::pathWithExtension(QString(), request), QString());

    VLScriptedFilePanelPresenter scripted;
    scripted.enqueueSaveAnswer("/b/map");
    EXPECT_EQ(scripted.runSavePanel(request, nullptr), QStringLiteral("/b/map.vl5"));
    EXPECT_TRUE(scripted.runOpenPanel(request, nullptr).isEmpty()); // script used up: cancelled
    // The cancelled open panel is recorded too.
    EXPECT_EQ(scripted.requests().size(), 2);
}
