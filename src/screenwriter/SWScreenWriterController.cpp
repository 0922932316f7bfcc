/*
 * Runs the one tool window in which the topics' screenplay text is edited and keeps it in step
 * with the maps and with searching. Requests to show a node or a find result meet in
 * showScreenWriterWindowAtTopic, which gives the view its root topic, then its current topic, and
 * selects the node in its map. Typed text is written to the topic when focus leaves the window,
 * when hideScreenWriterWindow closes it and after a replacement. Notifications of a reload or a
 * closing document make the view let go of topics that no longer apply.
 */
#include "screenwriter/SWScreenWriterController.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "screenwriter/SWScreenWriterView.h"
#include "window/VLFindIndicator.h"
#include "window/VLFindResult.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

const QString SWScreenWriterController::RegisterMisspellingInfoNotification = QStringLiteral("RegisterMisspellingInfo");
const QString SWScreenWriterController::MisspellingInfoKey = QStringLiteral("findResult");

namespace {

// Set by the first call of sharedScreenWriterController and cleared by the destructor, so it does
// not point to a deleted controller.
SWScreenWriterController *sharedController = nullptr;

// The node as its map holds it, so the view can keep it weakly.
std::shared_ptr<VLDTopicNode> sharedNode(VLDTopicNode *node)
{
    if (!node)
        return nullptr;
    // Finds the owning pointer by comparing addresses in the ordered topics. A node that is not in
    // that list gives null, which callers take to mean that it cannot be shown.
    for (const auto &candidate : node->screenwriterOrderedTopics())
        if (candidate.get() == node)
            return candidate;
    return nullptr;
}

} // namespace

SWScreenWriterController *SWScreenWriterController::sharedScreenWriterController()
{
    if (!sharedController)
        sharedController = new SWScreenWriterController();
    return sharedController;
}

SWScreenWriterController *SWScreenWriterController::nonInstantiatedSharedScreenWriterController()
{
    // Null until the controller has been asked for once, so a caller can check for it without
    // creating the window.
    return sharedController;
}

SWScreenWriterController::SWScreenWriterController()
{
    // Lives as long as the application; torn down with it.
    setParent(qApp);
    // The controller is no widget and so cannot be the window's parent; the destructor deletes the
    // window instead.
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setObjectName(QStringLiteral("ScreenWriter"));
    m_window->resize(640, 720);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SWScreenWriterView(false, m_window);
    layout->addWidget(m_view);
    connect(m_view, &SWScreenWriterView::currentTopicChanged, this, &SWScreenWriterController::updateWindowTitle);
    // Leaving the window commits what was typed into the current topic.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // True only when focus goes from inside the window to somewhere outside it, or to nothing,
        // as when the application loses focus. Moving between two widgets of the window writes
        // nothing.
        if (old && m_window && m_window->isAncestorOf(old) && !(now && m_window->isAncestorOf(now)))
            if (const auto current = m_view->currentTopic())
                m_view->writeXMLToTopic(current.get());
    });
    auto &center = VLNotificationCenter::defaultCenter();
    // No particular object is named for either notification, so the handlers check for themselves
    // whether the map or document concerns this window.
    center.addObserver(this, &SWScreenWriterController::reloadRequired, SWReloadRequiredNotification, nullptr);
    center.addObserver(this, &SWScreenWriterController::documentClosing, VLPersistentDocument::WillCloseNotification,
                       nullptr);
    updateWindowTitle();
}

SWScreenWriterController::~SWScreenWriterController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    delete m_window.data();
    // Only the registered instance may clear the shared pointer.
    if (sharedController == this)
        sharedController = nullptr;
}

bool SWScreenWriterController::isScreenWriterWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void SWScreenWriterController::showScreenWriterWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SWScreenWriterController::hideScreenWriterWindow()
{
    if (!isScreenWriterWindowVisible())
        return;
    // The text is written while the current topic is still set, before the window closes. A window
    // that is already hidden has returned above and writes nothing.
    if (const auto current = m_view->currentTopic())
        m_view->writeXMLToTopic(current.get());
    m_window->close();
}

void SWScreenWriterController::showScreenWriterWindowAtTopic(VLDTopicNode *node)
{
    showScreenWriterWindow();
    const auto shared = sharedNode(node);
    // For a null or unlisted node the window still opens, with its contents as they were.
    if (!shared)
        return;
    const auto map = shared->derivedMap();
    if (map) {
        // Remembered so that documentClosing can tell whether the closing document is the one on
        // show.
        m_currentDocument = map->document();
        // The root is set before the current topic, and only when it differs, so moving about
        // within one map does not set it again.
        if (map->rootTopicNode() != m_view->rootTopic())
            m_view->setRootTopic(map->rootTopicNode());
    }
    m_view->setCurrentTopic(shared);
    if (map)
        map->replaceTopicNodeSelectionWithTopicNodes({node});
}

// Shows the result's topic and returns where the match starts in the view's text, or -1 when it
// cannot be shown. Both showFindResult and replaceFindResult rely on this check before they touch
// the text.
int SWScreenWriterController::showResultTopic(const VLFindResult &result)
{
    const auto node = result.topicNode();
    if (!node || result.inComponent() != VLFindResult::ScreenplayComponent)
        return -1;
    // A stale result (the script changed since the search) is ignored.
    const QString script = VLFindResult::plainTextOfComponent(node.get(), VLFindResult::ScreenplayComponent);
    const VLRange found = result.foundRange();
    // The bounds are checked against both texts before the stretches are compared. If "cat" was
    // found at 5 and the script now has "dog" there, the result is -1.
    if (found.location < 0 || found.end() > script.size() || found.end() > result.haystackString().size()
        || QStringView(script).mid(found.location, found.length)
               != QStringView(result.haystackString()).mid(found.location, found.length))
        return -1;
    showScreenWriterWindowAtTopic(node.get());
    int location = found.location;
    // With all topics in one text, the match is moved by the start of its topic's stretch: found
    // at 5 in a topic that starts at 120, it lies at 125.
    if (m_view->showsAllTopics()) {
        const VLRange stretch = m_view->rangeForTopic(node.get());
        if (stretch.location < 0)
            return -1;
        location += stretch.location;
    }
    return location;
}

bool SWScreenWriterController::showFindResult(const VLFindResult &result)
{
    const int location = showResultTopic(result);
    if (location < 0)
        return false;
    const VLRange range{location, result.foundRange().length};
    QTextCursor cursor(m_view->firstTextView()->document());
    cursor.setPosition(range.location);
    // The first call put the anchor at the start; KeepAnchor moves only the other end, which
    // selects the match.
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    m_view->firstTextView()->setTextCursor(cursor);
    VLFindIndicator::showFindIndicatorForRange(m_view->firstTextView(), range);
    return true;
}

bool SWScreenWriterController::replaceFindResult(const VLFindResult &result, const QString &replacement)
{
    const int location = showResultTopic(result);
    if (location < 0)
        return false;
    QTextCursor cursor(m_view->firstTextView()->document());
    cursor.setPosition(location);
    cursor.setPosition(location + result.foundRange().length, QTextCursor::KeepAnchor);
    // Inserting over a selection replaces it, and an empty replacement deletes the match.
    cursor.insertText(replacement);
    m_view->firstTextView()->setTextCursor(cursor);
    // Written at once, because showResultTopic checks the next result against the topic's own
    // script, not against the text in the view.
    m_view->writeXMLToTopic(result.topicNode().get());
    return true;
}

void SWScreenWriterController::registerMisspellingInfo(const std::shared_ptr<VLFindResult> &finding)
{
    if (!finding)
        return;
    // The variant holds a shared pointer, so the finding stays alive for as long as an observer
    // keeps the value.
    VLNotificationCenter::defaultCenter().postNotificationName(RegisterMisspellingInfoNotification, this,
                                                               {{MisspellingInfoKey, QVariant::fromValue(finding)}});
}

void SWScreenWriterController::reloadRequired(const VLNotification &notification)
{
    // Only a reload of the map being shown matters.
    const auto *map = qobject_cast<VLDMap *>(notification.object());
    const auto root = m_view->rootTopic();
    if (!map || !root || map->rootTopicNode() != root)
        return;
    // The current topic is dropped when it now belongs to another map or is no longer among the
    // ordered topics, for instance after being deleted. This comes before reloadText so that the
    // new text is not built around a topic that has gone.
    if (const auto current = m_view->currentTopic(); current && current->derivedMap().get() != map)
        m_view->setCurrentTopic(nullptr);
    else if (current && !sharedNode(current.get()))
        m_view->setCurrentTopic(nullptr);
    m_view->reloadText();
}

void SWScreenWriterController::documentClosing(const VLNotification &notification)
{
    const auto *document = qobject_cast<VLPersistentDocument *>(notification.object());
    // The notification carries the persistent document while m_currentDocument is its model, so
    // the two are compared through vellumarDocument().
    if (!document || !m_currentDocument || document->vellumarDocument() != m_currentDocument)
        return;
    m_currentDocument.clear();
    m_view->setCurrentTopic(nullptr);
    m_view->setRootTopic(nullptr);
}

void SWScreenWriterController::updateWindowTitle()
{
    if (!m_window)
        return;
    const auto current = m_view->currentTopic();
    // No topic gives "(No Topic Selected)" and a topic with an empty title gives "Untitled", so
    // the title bar is never blank.
    if (!current) {
        m_window->setWindowTitle(QStringLiteral("(%1)").arg(VLLocalizedString("No Topic Selected")));
        return;
    }
    const QString title = current->simplifiedAttributedString().string();
    m_window->setWindowTitle(title.isEmpty() ? VLLocalizedString("Untitled") : title);
}
