#pragma once

#include "canvas/interaction/VLSActionItemView.h"
#include "platform/VLLinkTextField.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class VLDDocument;
class VLDTopic;
class VLHyperlink;
class VLHyperlinkEditorController;
class VLVTopicNodeVisual;

// The hyperlink editor: a bubble on a topic's hyperlinks icon with one row
// per link of the topic and a last row for adding one.  A row's link is
// followed with a click (a topic link reveals its topic; any other address
// opens after the user agreed), edited, deleted or cancelled; saving writes
// every row into the topic with one undoable `setLinks`.  The rows edit
// copies, so closing without saving leaves the topic as it was.
//
// Topic links are looked up in the edited topic's own document, and relative
// paths are taken from that document's folder.  Main thread only; the canvas
// owns the overlay, the overlay its rows.
class VLSHyperlinkEditorOverlayView : public VLSActionItemView, public VLLinkTextFieldDelegate
{
    Q_OBJECT

public:
    using LinkPtr = std::shared_ptr<VLHyperlink>;

    // `selectedHyperlink`: the link whose row opens in editing mode (a new
    // one is shown after the topic's links), none for none.
    VLSHyperlinkEditorOverlayView(VLSCanvasView *canvas, const QPointF &anchorPoint, VLVTopicNodeVisual *visual,
                                  const LinkPtr &selectedHyperlink, const QString &basePath);
    ~VLSHyperlinkEditorOverlayView() override;

    VLDTopic *topic() const;
    VLVTopicNodeVisual *visual() const { return m_visual.data(); }
    // The document the topic belongs to.
    VLDDocument *document() const;
    QString basePath() const { return m_basePath; }
    LinkPtr selectedHyperlink() const { return m_selectedHyperlink; }
    // Keeps the link; with none the rows are rebuilt while the topic has
    // links and the editor closes when it has none.
    void setSelectedHyperlink(const LinkPtr &link);
    const std::vector<std::unique_ptr<VLHyperlinkEditorController>> &editors() const { return m_editors; }

    void rebuildEditorsArray();
    // The topic's links become the rows' working links, in one change.
    void updateHyperlinksFromEditors();
    void deleteHyperlink(const LinkPtr &link);
    void addHyperlink();

    QSizeF contentSize() const override;
    void refreshContent() override;

    // A click on a row's link.  Always answers that it was handled: an
    // address the user declined, or a topic that cannot be found, is not
    // handed to the desktop after all.
    bool textField(VLLinkTextField *textField, const QUrl &openURL) override;
    QUrl urlToOpen() const { return m_urlToOpen; }
    void openConfirmationOK(bool dontShowAgain);
    void openConfirmationCancel(bool dontShowAgain);

    void stopObserving() override;

private:
    void dropEditors();

    QPointer<VLVTopicNodeVisual> m_visual;
    std::shared_ptr<VLDTopic> m_topic;
    LinkPtr m_selectedHyperlink;
    std::vector<std::unique_ptr<VLHyperlinkEditorController>> m_editors;
    QString m_basePath;
    QUrl m_urlToOpen;
};
