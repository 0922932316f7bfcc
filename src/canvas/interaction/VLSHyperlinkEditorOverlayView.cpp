/*
 * Edits a topic's hyperlinks in a bubble with one row per link and an empty row at the end for
 * adding. The rows work on copies, and changes reach the topic by replacing its whole link list
 * through setLinks. When the set of rows changes, rebuildEditorsArray makes them anew from the
 * topic and refreshContent then lays them out. Addresses clicked in a row arrive in textField,
 * which reveals a linked topic or opens the address, asking first if so set.
 */
#include "canvas/interaction/VLSHyperlinkEditorOverlayView.h"

#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLHyperlinkEditorController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "richtext/VLHyperlinkFollower.h"

#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

VLSHyperlinkEditorOverlayView::VLSHyperlinkEditorOverlayView(VLSCanvasView *canvas, const QPointF &anchorPoint,
                                                             VLVTopicNodeVisual *visual,
                                                             const LinkPtr &selectedHyperlink, const QString &basePath)
    : VLSActionItemView(canvas, anchorPoint),
      m_visual(visual),
      m_selectedHyperlink(selectedHyperlink),
      m_basePath(basePath)
{
    // Without a visual or its node there is no topic: the rows are then just the selected link, if
    // given, and the empty one, and nothing can be written back.
    if (visual && visual->topicNode())
        m_topic = visual->topicNode()->topic();
    setAnchorImage(whiteIcon(VLSActionItemVisualLayer::glyphNamed(QStringLiteral("Hyperlink28"))));
    rebuildEditorsArray();
    refreshContent();
}

VLSHyperlinkEditorOverlayView::~VLSHyperlinkEditorOverlayView()
{
    // The rows' views leave the bubble before the rows delete them.
    releaseStackedViews();
    m_editors.clear();
}

VLDTopic *VLSHyperlinkEditorOverlayView::topic() const
{
    return m_topic.get();
}

VLDDocument *VLSHyperlinkEditorOverlayView::document() const
{
    // The topic's own document, which need not be the application's
    // current one.
    VLDTopicNode *node = m_topic ? m_topic->topicNode().get() : nullptr;
    // Falls back on the visual's node when the topic does not lead to one.
    if (!node && m_visual)
        node = m_visual->topicNode();
    VLPersistentDocument *persistent = node ? node->persistentDocument() : nullptr;
    return persistent ? persistent->vellumarDocument() : nullptr;
}

void VLSHyperlinkEditorOverlayView::dropEditors()
{
    releaseStackedViews();
    // A row may be inside one of its own buttons' clicks: rows go once the
    // event being handled is over.
    for (auto &row : m_editors) {
        // The row lives on until the event loop deletes it, so its way back to this view is cut
        // first. Releasing it from the unique_ptr keeps clear() from deleting it at once.
        row->setOwnerView(nullptr);
        row.release()->deleteLater();
    }
    m_editors.clear();
}

// A row's original is the topic's own link, or null for a link the topic does not have yet. Two
// links on the topic give three rows; a selected link that equals neither of them makes it four.
void VLSHyperlinkEditorOverlayView::rebuildEditorsArray()
{
    dropEditors();
    const auto makeRow = [&](const LinkPtr &working, const LinkPtr &original) {
        auto row = std::make_unique<VLHyperlinkEditorController>();
        row->setOwnerView(this);
        row->setBasePath(m_basePath);
        row->setOriginalHyperlink(original);
        row->setHyperlink(working);
        m_editors.push_back(std::move(row));
    };
    bool selectedIsTopics = false;
    if (m_topic && m_topic->links()) {
        for (const LinkPtr &link : *m_topic->links()) {
            if (!link)
                continue;
            makeRow(link->copy(), link);
            // Compared by value, so a selected link that is a separate but equal object does not
            // get a second row.
            if (m_selectedHyperlink && m_selectedHyperlink->isEqual(*link))
                selectedIsTopics = true;
        }
    }
    // A new link, not yet the topic's, in editing mode before the add row.
    if (m_selectedHyperlink && !selectedIsTopics)
        makeRow(m_selectedHyperlink, nullptr);
    makeRow(nullptr, nullptr);
}

// The row order becomes the link order, and rows without a link, such as the add row, are skipped.
// Copies are stored so that further typing in a row does not change the topic's links.
void VLSHyperlinkEditorOverlayView::updateHyperlinksFromEditors()
{
    if (!m_topic)
        return;
    QList<LinkPtr> links;
    for (const auto &row : m_editors) {
        if (row->hyperlink())
            links.append(row->hyperlink()->copy());
    }
    m_topic->setLinks(links);
}

void VLSHyperlinkEditorOverlayView::setSelectedHyperlink(const LinkPtr &link)
{
    m_selectedHyperlink = link;
    if (!link) {
        // Without a selected link the rows are made again from the topic, which drops the row of a
        // new link that was not stored. A topic with no links leaves nothing to show, so the
        // overlay closes.
        if (m_topic && m_topic->links() && !m_topic->links()->isEmpty()) {
            rebuildEditorsArray();
        } else {
            closeOverlay();
            return;
        }
    }
    refreshContent();
}

// Rows are matched by pointer, so `link` must be the object the row itself holds; an equal copy
// removes nothing. The other rows are stored as they now stand, edits included. Deleting A from
// rows A, B and the add row stores B and rebuilds two rows.
void VLSHyperlinkEditorOverlayView::deleteHyperlink(const LinkPtr &link)
{
    if (!m_topic || isClosed())
        return;
    QList<LinkPtr> remaining;
    for (const auto &row : m_editors) {
        if (row->hyperlink() && row->hyperlink() != link)
            remaining.append(row->hyperlink()->copy());
    }
    if (m_selectedHyperlink && m_selectedHyperlink == link)
        m_selectedHyperlink = nullptr;
    m_topic->setLinks(remaining);
    if (!remaining.isEmpty()) {
        rebuildEditorsArray();
        refreshContent();
    } else {
        dropEditors();
        closeOverlay();
    }
}

// The new link lives only in m_selectedHyperlink and its row; the topic is unchanged until the
// rows are written back. The rebuild reads the topic's links, so contents of other rows not yet
// written are not carried over.
void VLSHyperlinkEditorOverlayView::addHyperlink()
{
    m_selectedHyperlink = std::make_shared<VLHyperlink>(QString(), QStringLiteral("http://"));
    rebuildEditorsArray();
    refreshContent();
}

QSizeF VLSHyperlinkEditorOverlayView::contentSize() const
{
    double width = 0, height = 0;
    for (const auto &row : m_editors) {
        if (QWidget *view = row->currentView()) {
            width = std::max(width, double(view->width()));
            // Rows are stacked: views of 200 × 30 and 260 × 50 give 260 × 80. A row without a
            // current view adds nothing.
            height += view->height();
        }
    }
    return {width, height};
}

void VLSHyperlinkEditorOverlayView::refreshContent()
{
    // A topic link's address is not typed: its name takes the keys.
    layOutEditorRows(m_editors, [](const VLHyperlinkEditorController &row) {
        return row.urlEntryField()->isEnabled() ? row.urlEntryField() : row.displayNameField();
    });
}

bool VLSHyperlinkEditorOverlayView::textField(VLLinkTextField *, const QUrl &openURL)
{
    if (VLHyperlinkFollower::isTopicLink(openURL)) {
        // Told that it failed, the user is not also sent to the desktop.
        const QPointer<VLSHyperlinkEditorOverlayView> self = this;
        // Revealing the topic can delete this overlay, so the guarded pointer is tested before
        // closing it.
        if (VLHyperlinkFollower::revealLinkedTopic(openURL, document()) && self)
            closeOverlay();
        return true;
    }
    if (VLHyperlinkFollower::asksBeforeOpening()) {
        // Kept in a member because the two confirmation handlers receive only the check box state.
        m_urlToOpen = openURL;
        bool dontShowAgain = false;
        if (VLHyperlinkFollower::askToOpen(openURL, &dontShowAgain))
            openConfirmationOK(dontShowAgain);
        else
            openConfirmationCancel(dontShowAgain);
        return true;
    }
    VLHyperlinkFollower::openURL(openURL);
    return true;
}

void VLSHyperlinkEditorOverlayView::openConfirmationOK(bool dontShowAgain)
{
    if (dontShowAgain)
        VLHyperlinkFollower::stopAskingBeforeOpening();
    // Takes the address and empties the member before opening, so no pending address is left
    // behind.
    const QUrl url = std::exchange(m_urlToOpen, QUrl());
    VLHyperlinkFollower::openURL(url);
}

void VLSHyperlinkEditorOverlayView::openConfirmationCancel(bool dontShowAgain)
{
    if (dontShowAgain)
        VLHyperlinkFollower::stopAskingBeforeOpening();
    m_urlToOpen.clear();
}

void VLSHyperlinkEditorOverlayView::stopObserving()
{
    VLSActionItemView::stopObserving();
    m_selectedHyperlink = nullptr;
}
