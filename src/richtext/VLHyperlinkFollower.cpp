/*
 * Follows links of two kinds: topic links select and show a topic in the given document, and other
 * links go to the workspace as a file or an address. The functions do not chain themselves, so the
 * caller chooses with isTopicLink between revealLinkedTopic and openURL. openURL never asks the
 * user; a caller wanting confirmation goes through asksBeforeOpening and askToOpen first. The only
 * state kept here is the user default that turns the question off.
 */
#include "richtext/VLHyperlinkFollower.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "richtext/VLNotesEditorView.h"

VL_LOGGER(VLHyperlinkFollower)

namespace {

// Stored in the negative: true means do not ask, which is why asksBeforeOpening inverts it.
const QString kDontShowWarningKey = QStringLiteral("DontShowHyperlinkWarning");

void showFollowerAlert(VLAlertStyle style, const QString &message, const QString &informative)
{
    VLAlert alert;
    alert.alertStyle = style;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttonTitles = {VLLocalizedString("OK")};
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

} // namespace

bool VLHyperlinkFollower::isTopicLink(const QUrl &url)
{
    // QUrl lower-cases the scheme when parsing, so one lower-case comparison is enough.
    return url.scheme() == QStringLiteral("vellumar");
}

QString VLHyperlinkFollower::topicIdentifier(const QUrl &url)
{
    // Takes the text after the last slash: a path of /maps/T1 gives T1. A path ending in a slash
    // gives an empty identifier, which revealLinkedTopic reports as not found.
    return url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
}

bool VLHyperlinkFollower::revealLinkedTopic(const QUrl &url, VLDDocument *model)
{
    const QString identifier = topicIdentifier(url);
    // Shared failure exit: the user sees the same alert in each case, and only the log tells which
    // lookup failed. The log text needs a %1 for the identifier.
    const auto notFound = [&](const QString &log) {
        showFollowerAlert(VLAlertStyle::Critical, VLLocalizedString("Topic Not Found"),
                          VLLocalizedString("The destination topic could not be found."));
        VLLogError(log.arg(identifier));
        return false;
    };
    VLDTopic *target = model && !identifier.isEmpty() ? model->findTopicById(identifier) : nullptr;
    if (!target)
        return notFound(QStringLiteral("Could not find topic with identifier %1"));
    const VLDTopicNode::NodePtr node = target->topicNode();
    const auto targetMap = node ? node->derivedMap() : nullptr;
    // Every lookup is finished before the first change below, so a failed link leaves the selected
    // map and its selection as they were.
    if (!node || !targetMap)
        return notFound(QStringLiteral("Could not find topic node for topic with identifier %1"));
    // The target's map is made current first, then its old selection is cleared so that the target
    // ends up as its only selected topic.
    model->setSelectedMap(targetMap.get());
    targetMap->clearSelectedTopicNodes();
    targetMap->addTopicNodeToSelection(node.get());
    const VLTextEditorWindowHooks hooks = VLNotesEditorView::windowHooks();
    // A node inside a collapsed branch has its parents expanded and the layout run at once, before
    // the scroll below needs its position. A hook that is not set is skipped, and the link still
    // counts as followed.
    if (node->isHidden()) {
        if (const auto view = node->view())
            view->recursivelyExpandParents();
        if (hooks.layoutSynchronouslyForcingImmediateProcessing)
            hooks.layoutSynchronouslyForcingImmediateProcessing();
    }
    if (hooks.scrollTopicNodesToVisible)
        hooks.scrollTopicNodesToVisible({node.get()});
    node->highlightForSeconds(2.0);
    return true;
}

bool VLHyperlinkFollower::asksBeforeOpening()
{
    return !VLUserDefaults::standardUserDefaults().boolForKey(kDontShowWarningKey);
}

bool VLHyperlinkFollower::askToOpen(const QUrl &url, bool *dontShowAgain)
{
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Warning;
    // The address as the user reads it: escapes decoded.
    alert.messageText = VLLocalizedString("Would you like to open: %@ ?")
                            .replace(QStringLiteral("%@"), QUrl::fromPercentEncoding(url.toEncoded()));
    // The order matters: OK is first, so FirstButtonReturn below means yes and any other answer
    // means no.
    alert.buttonTitles = {VLLocalizedString("OK"), VLLocalizedString("Cancel")};
    alert.showsSuppressionButton = true;
    alert.suppressionButtonTitle = VLLocalizedString("Don't ask again");
    const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
    // Read after runModal, which fills in the checkbox state. It is reported even when the user
    // cancels, and nothing is saved here; storing the choice is left to stopAskingBeforeOpening.
    if (dontShowAgain)
        *dontShowAgain = alert.suppressionButtonChecked;
    return answer == VLAlertPresenter::FirstButtonReturn;
}

void VLHyperlinkFollower::stopAskingBeforeOpening()
{
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, kDontShowWarningKey);
}

void VLHyperlinkFollower::openURL(const QUrl &url)
{
    // An empty URL has no scheme either, so without this return it would be tried as a file with
    // an empty path.
    if (url.isEmpty())
        return;
    const std::shared_ptr<VLWorkspace> workspace = VLWorkspace::sharedWorkspace();
    // A link without a scheme names a file.
    if (url.isLocalFile() || url.scheme().isEmpty()) {
        // A link such as docs/plan.pdf has no scheme and is passed on as that relative path,
        // without being resolved here.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QUrl::fromPercentEncoding(url.path().toUtf8());
        if (!workspace->openFile(path))
            showFollowerAlert(VLAlertStyle::Warning, VLLocalizedString("File Not Found"), fileNotFoundMessage(path));
        return;
    }
    workspace->openLinkAddress(url);
}

QString VLHyperlinkFollower::fileNotFoundMessage(const QString &path)
{
    // The marker is %@ rather than Qt's %1, so the path is put in with replace instead of arg.
    return VLLocalizedString(
               "The file at:\n\n%@\n\nwas not found. \n\nIf this URL is based on a relative path, this problem may be "
               "caused by you having moved the Vellumar document to a different folder. \n\nIf it is a fullly "
               "qualified path, it may be that the Vellumar document was created on a different computer and the "
               "file structure is different.\n\nYou will need to update the path for this link to work.")
        .replace(QStringLiteral("%@"), path);
}
