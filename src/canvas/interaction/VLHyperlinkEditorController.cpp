/*
 * Runs one row of a link list: it shows a link, edits it in place, or offers a button that asks
 * the overlay for a new one. The widgets are built once in the constructor, and currentView picks
 * which of the three views stands for the row. Typing, the file panel and the topic chooser all
 * write straight into the shared working link, after which refreshTextFields fills both views from
 * it. edit() copies the link's address, name and bookmark, which cancel() writes back and save()
 * drops. Storing the links and deleting one are left to the overlay, held through a guarded
 * pointer that may be null.
 */
#include "canvas/interaction/VLHyperlinkEditorController.h"

#include "canvas/interaction/VLSHyperlinkEditorOverlayView.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLAttributedString.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "richtext/VLHyperlinkFollower.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

VL_LOGGER(VLHyperlinkEditorController)

namespace {

// The widest a link is shown before it is cut.
constexpr int kMaximumLinkWidth = 280;
constexpr int kAddViewWidth = 18;
constexpr int kRowHeight = 22;
constexpr int kEditingViewWidth = 380;
// The topic chooser keeps the topic's identifier in its items.
constexpr int kTopicIdRole = Qt::UserRole + 1;

// A text with its newline characters as spaces.
QString onOneLine(QString text)
{
    // Each break becomes exactly one space, so the length stays the same and a carriage return
    // followed by a newline gives two spaces.
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QChar::LineSeparator, QLatin1Char(' '))
        .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
}

} // namespace

VLHyperlinkEditorController::VLHyperlinkEditorController()
{
    buildViews();
}

VLHyperlinkEditorController::~VLHyperlinkEditorController()
{
    // The views are the row's, wherever they are shown.
    delete m_displayingView;
    // These members are QPointers: a view already destroyed together with its parent reads as null
    // here, and deleting null does nothing.
    delete m_editingView;
    delete m_addView;
    delete m_topicSelectorPanel;
}

// Creates the three views without a parent; stackViews gives them one when they are shown. The
// plain pointers to fields and buttons point to children of these views, so they last exactly as
// long as their view does.
void VLHyperlinkEditorController::buildViews()
{
    // The displaying view: the link, then the edit button.
    m_displayingView = new QWidget;
    m_displayingView->setObjectName(QStringLiteral("hyperlinkDisplayingView"));
    m_hyperlinkDisplayField = VLSActionItemView::addLinkField(m_displayingView);
    m_editButton = VLSActionItemView::addFlatButton(m_displayingView, VLLocalizedString("Edit"));
    VLSActionItemView::placeLinkRow(m_displayingView, m_hyperlinkDisplayField, {m_editButton},
                                    m_hyperlinkDisplayField->width());
    // QRect::right() is one less than the true edge, hence the extra 1. With a field 200 wide at x
    // 0 and a button 40 wide, the row is 244 wide and the result is 244 - 199 - 1 = 44: the gap of
    // 4 plus the button.
    m_distanceFromRightEnd = m_displayingView->width() - m_hyperlinkDisplayField->geometry().right() - 1;
    connect(m_editButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::edit);

    // The editing view: address with its choosers, display name, and the
    // delete, cancel and save buttons.
    m_editingView = new QWidget;
    m_editingView->setObjectName(QStringLiteral("hyperlinkEditingView"));
    auto *grid = new QVBoxLayout(m_editingView);
    grid->setContentsMargins(0, 0, 0, 2);
    grid->setSpacing(3);
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(new QLabel(VLLocalizedString("URL:"), m_editingView));
    m_urlEntryField = new QLineEdit(m_editingView);
    m_urlEntryField->setObjectName(QStringLiteral("urlEntryField"));
    addressRow->addWidget(m_urlEntryField, 1);
    m_chooseFileButton = new QPushButton(VLLocalizedString("File…"), m_editingView);
    m_chooseTopicButton = new QPushButton(VLLocalizedString("Topic…"), m_editingView);
    addressRow->addWidget(m_chooseFileButton);
    addressRow->addWidget(m_chooseTopicButton);
    grid->addLayout(addressRow);
    const VLSActionItemView::EditingRowControls controls = VLSActionItemView::addNameAndButtonRows(m_editingView, grid);
    m_displayNameField = controls.displayNameField;
    m_deleteButton = controls.deleteButton;
    m_cancelButton = controls.cancelButton;
    m_saveButton = controls.saveButton;
    // The height comes from the layout's size hint, so this has to follow the adding of all the
    // rows.
    m_editingView->resize(kEditingViewWidth, m_editingView->sizeHint().height());
    // textEdited is sent for the user's typing only, not for setText. The setText calls in
    // refreshTextFields therefore do not lead back into textDidChange.
    connect(m_urlEntryField, &QLineEdit::textEdited, this, &VLHyperlinkEditorController::textDidChange);
    connect(m_displayNameField, &QLineEdit::textEdited, this, &VLHyperlinkEditorController::textDidChange);
    connect(m_urlEntryField, &QLineEdit::returnPressed, this, &VLHyperlinkEditorController::save);
    connect(m_displayNameField, &QLineEdit::returnPressed, this, &VLHyperlinkEditorController::save);
    connect(m_saveButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::cancel);
    connect(m_deleteButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::delete_);
    connect(m_chooseFileButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::selectFile);
    connect(m_chooseTopicButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::selectTopic);

    // The add row: one button.
    m_addView = new QWidget;
    m_addView->setObjectName(QStringLiteral("hyperlinkAddView"));
    m_addButton = new QPushButton(QStringLiteral("+"), m_addView);
    m_addButton->setToolTip(VLLocalizedString("Add a hyperlink"));
    m_addButton->setGeometry(0, 0, kAddViewWidth, kRowHeight - 2);
    m_addView->resize(kAddViewWidth, kRowHeight);
    connect(m_addButton, &QPushButton::clicked, this, &VLHyperlinkEditorController::addHyperlink);
}

void VLHyperlinkEditorController::setOwnerView(VLSHyperlinkEditorOverlayView *ownerView)
{
    if (m_ownerView == ownerView)
        return;
    m_ownerView = ownerView;
    m_hyperlinkDisplayField->setDelegate(ownerView);
}

void VLHyperlinkEditorController::setHyperlink(const LinkPtr &hyperlink)
{
    // Pointers are compared, not contents. A link whose values were changed elsewhere needs a call
    // to refreshTextFields, since setting the same link again does nothing.
    if (m_hyperlink == hyperlink)
        return;
    m_hyperlink = hyperlink;
    refreshTextFields();
}

VLDDocument *VLHyperlinkEditorController::document() const
{
    return m_ownerView ? m_ownerView->document() : nullptr;
}

QWidget *VLHyperlinkEditorController::currentView() const
{
    if (!m_hyperlink)
        return m_addView;
    const LinkPtr selected = m_ownerView ? m_ownerView->selectedHyperlink() : nullptr;
    // The overlay's selection may be the working link or the original it stands for, and both mean
    // this row. The test for a selection comes first because a row without an original would
    // otherwise match an empty selection and show itself as being edited.
    if (selected && (selected == m_hyperlink || selected == m_originalHyperlink))
        return m_editingView;
    return m_displayingView;
}

VLDTopic *VLHyperlinkEditorController::liveLinkedTopic(const QString &address, VLDDocument *model)
{
    if (!model || address.isEmpty())
        return nullptr;
    const QUrl url(VLHyperlink::escapedURLString(address), QUrl::TolerantMode);
    if (!VLHyperlinkFollower::isTopicLink(url))
        return nullptr;
    const QString identifier = VLHyperlinkFollower::topicIdentifier(url);
    // A topic link that carries no identifier counts as naming no topic, and refreshTextFields
    // then shows its plain address.
    return identifier.isEmpty() ? nullptr : model->findTopicById(identifier);
}

QString VLHyperlinkEditorController::topicLinkText(const VLDTopic &topic)
{
    // Both values go into one arg() call, which fills the markers in a single pass. A title that
    // itself contains "%1" is thus left as it is.
    return QStringLiteral("%1: %2").arg(VLLocalizedString("Topic"), onOneLine(topic.plainTextTitle()));
}

std::optional<QUrl> VLHyperlinkEditorController::targetForHyperlink(const VLHyperlink &link, const QString &basePath)
{
    const QUrl parsed(VLHyperlink::escapedURLString(link.url()), QUrl::StrictMode);
    // A scheme of one letter is taken for a drive letter, so "C:\docs\a.txt" is not followed as an
    // address of scheme "c" but goes on to the path handling below.
    if (parsed.isValid() && !parsed.scheme().isEmpty() && parsed.scheme().size() > 1)
        return parsed;
    // A path.  This desktop has no security-scoped bookmarks: a link's
    // bookmark is kept as it stands and the link follows its path.
    QString path = link.url();
    // The path is made from the address as stored, not from its escaped form, because
    // fromLocalFile expects a plain path and does its own encoding.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(path))
        return QUrl::fromLocalFile(QDir::cleanPath(path));
    if (basePath.isEmpty())
        return std::nullopt;
    // With a base path of "/home/docs", the link "..\a.pdf" becomes "../a.pdf", is joined to
    // "/home/docs/../a.pdf" and is cleaned to "/home/a.pdf".
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(basePath).filePath(path)));
}

// Brings both views in line with the working link without changing the link itself, so it may be
// called at any time, also with no link or no overlay. Every method here that alters the link
// calls it afterwards.
void VLHyperlinkEditorController::refreshTextFields()
{
    const QString address = m_hyperlink ? m_hyperlink->url() : QString();
    VLDTopic *linked = liveLinkedTopic(address, document());
    if (address.isEmpty()) {
        m_hyperlinkDisplayField->setStringValue(QString());
        m_hyperlinkDisplayField->setToolTip(QString());
    } else {
        // The display name wins. Without one, a live topic's title stands in, and failing that the
        // address. When there is a name the tool tip still gives the raw address, even for a topic
        // link.
        QString text = m_hyperlink->displayName();
        QString tooltipAddress = address;
        if (text.isEmpty()) {
            text = address;
            if (linked) {
                text = topicLinkText(*linked);
                tooltipAddress = text;
            }
        }
        const std::optional<QUrl> target = targetForHyperlink(*m_hyperlink, m_basePath);
        if (target) {
            VLSActionItemView::showLinkInRow(m_displayingView, m_hyperlinkDisplayField, {m_editButton}, text, *target);
            m_hyperlinkDisplayField->setToolTip(
                tooltipAddress + QStringLiteral("\n%1").arg(VLLocalizedString("Click to follow link")));
        } else {
            // Nothing to follow: plain text without a tool tip.
            m_hyperlinkDisplayField->setStringValue(text);
            m_hyperlinkDisplayField->setToolTip(QString());
            // showLinkInRow places the row for a link that can be followed; this branch does not
            // call it and so has to place the row itself. A text hinting at 350 is cut to 280, one
            // hinting at 120 keeps 120.
            VLSActionItemView::placeLinkRow(m_displayingView, m_hyperlinkDisplayField, {m_editButton},
                                            std::min(kMaximumLinkWidth, m_hyperlinkDisplayField->sizeHint().width()));
        }
    }
    // Unlocked first on every pass: the same row may have shown a topic link before and must
    // accept typing again once its link is a file or a web address.
    m_urlEntryField->setReadOnly(false);
    m_urlEntryField->setEnabled(true);
    QString entry, placeholder;
    if (!address.isEmpty()) {
        entry = address;
        placeholder = address;
        if (linked) {
            // The field now holds a title and not an address, so it is locked. textDidChange and
            // save leave the address of a topic link alone for the same reason: reading this text
            // back would overwrite the link with "Topic: ...".
            entry = placeholder = topicLinkText(*linked);
            m_urlEntryField->setReadOnly(true);
            m_urlEntryField->setEnabled(false);
        }
    }
    // Only a changed text is put back, so that typing keeps its caret.
    if (m_urlEntryField->text() != entry)
        m_urlEntryField->setText(entry);
    // The placeholder is the text the link will show if the name is left empty.
    m_displayNameField->setPlaceholderText(placeholder);
    const QString name = m_hyperlink ? m_hyperlink->displayName() : QString();
    if (m_displayNameField->text() != name)
        m_displayNameField->setText(name);
    m_addView->resize(kAddViewWidth, m_addView->height());
}

// Decoding comes before cleaning, because an escape such as "%01" is made of harmless characters
// and turns into a forbidden one only when decoded.
QString VLHyperlinkEditorController::cleanedAddress(const QString &text)
{
    QString decoded = VLHyperlink::unescapedURLString(text);
    // Escapes that do not decode leave the text as typed, still cleaned.
    if (decoded.isNull())
        decoded = text;
    bool removed = false;
    const QString cleaned = VLSActionItemView::xmlCleanedText(decoded, &removed);
    if (removed)
        VLLogError(
            QStringLiteral("Protected you from some invalid characters in URL %1 - you're welcome!").arg(cleaned));
    return cleaned;
}

// Judges the stored address, not the text in the field, and does not ask whether the topic still
// exists, as liveLinkedTopic does.
bool VLHyperlinkEditorController::addressIsTopicLink() const
{
    return m_hyperlink
           && VLHyperlinkFollower::isTopicLink(
               QUrl(VLHyperlink::escapedURLString(m_hyperlink->url()), QUrl::TolerantMode));
}

void VLHyperlinkEditorController::edit()
{
    if (!m_hyperlink || !m_ownerView)
        return;
    // The link is edited in place, so its values are copied before the editing view comes up. The
    // optionals also record that an edit was begun: an address that was empty at the start is
    // still a value, unlike no value at all.
    m_urlAtStartOfEdit = m_hyperlink->url();
    m_displayAtStartOfEdit = m_hyperlink->displayName();
    m_bookmarkAtStartOfEdit = m_hyperlink->bookmark();
    m_ownerView->setSelectedHyperlink(m_hyperlink);
}

// Runs at every keystroke in either field. Typing "a%2" is kept as typed, but the next "0"
// completes an escape: the address becomes "a" and a space, which differs from the field, so
// refreshTextFields puts the decoded text there.
void VLHyperlinkEditorController::textDidChange()
{
    if (!m_hyperlink)
        return;
    // A topic link's address changes only through the choosers.
    if (!addressIsTopicLink())
        m_hyperlink->setUrl(cleanedAddress(m_urlEntryField->text()));
    m_hyperlink->setDisplayName(VLSActionItemView::xmlCleanedText(m_displayNameField->text()));
    refreshTextFields();
}

void VLHyperlinkEditorController::save()
{
    if (!m_hyperlink || !m_ownerView)
        return;
    // With the copies dropped, a later cancel() has nothing to write back and cannot undo what was
    // saved.
    m_urlAtStartOfEdit.reset();
    m_displayAtStartOfEdit.reset();
    m_bookmarkAtStartOfEdit.reset();
    // The fields are read once more because text put there by setText sends no textEdited and so
    // has not reached the link.
    if (!addressIsTopicLink())
        m_hyperlink->setUrl(cleanedAddress(m_urlEntryField->text()));
    m_hyperlink->setDisplayName(VLSActionItemView::xmlCleanedText(m_displayNameField->text()));
    refreshTextFields();
    // The last steps go through a local guarded pointer, so they read no member of this row once
    // the update has begun, and the selection is left alone if the overlay was destroyed
    // meanwhile.
    const QPointer<VLSHyperlinkEditorOverlayView> owner = m_ownerView;
    owner->updateHyperlinksFromEditors();
    if (owner)
        owner->setSelectedHyperlink(nullptr);
}

void VLHyperlinkEditorController::cancel()
{
    if (!m_ownerView)
        return;
    // Without a copy from edit() there is nothing to go back to: the link keeps its present values
    // and the row is merely deselected.
    if (m_hyperlink && m_urlAtStartOfEdit) {
        m_hyperlink->setUrl(*m_urlAtStartOfEdit);
        m_hyperlink->setDisplayName(m_displayAtStartOfEdit.value_or(QString()));
        m_hyperlink->setBookmark(m_bookmarkAtStartOfEdit.value_or(QString()));
    }
    // Comes after the values are restored, so that both views show the old link by the time the
    // selection is cleared and currentView gives the displaying view again.
    refreshTextFields();
    m_urlAtStartOfEdit.reset();
    m_displayAtStartOfEdit.reset();
    m_bookmarkAtStartOfEdit.reset();
    m_ownerView->setSelectedHyperlink(nullptr);
}

void VLHyperlinkEditorController::delete_()
{
    m_urlAtStartOfEdit.reset();
    m_displayAtStartOfEdit.reset();
    m_bookmarkAtStartOfEdit.reset();
    // After the button's click has returned: deleting rebuilds the rows.
    const QPointer<VLSHyperlinkEditorOverlayView> owner = m_ownerView;
    // The lambda holds its own share of the link and the guarded overlay, but not this row, which
    // may be gone when it runs. The overlay is also the timer's context, so its destruction drops
    // the call.
    const LinkPtr link = m_hyperlink;
    QTimer::singleShot(0, owner.data(), [owner, link] {
        if (owner)
            owner->deleteHyperlink(link);
    });
}

// Puts the chosen path into the working link, where cancel() can still undo it if edit() began the
// edit. The path is not passed through cleanedAddress, since decoding would damage names with
// percent signs: "50%25.txt" would turn into "50%.txt". Closing the panel without a choice changes
// nothing.
void VLHyperlinkEditorController::selectFile()
{
    if (!m_hyperlink)
        return;
    VLFilePanelRequest request;
    request.allowsMultipleSelection = false;
    const QStringList chosen = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, m_editingView);
    if (chosen.isEmpty())
        return;
    // No bookmark is made: the path is the link.
    m_hyperlink->setUrl(VLSActionItemView::xmlCleanedText(chosen.first()));
    refreshTextFields();
}

QList<VLDTopicNode *> VLHyperlinkEditorController::chooserChildren(VLDTopicNode *node)
{
    QList<VLDTopicNode *> result;
    if (!node)
        return result;
    const auto map = node->derivedMap();
    const bool isRoot = map && map->rootTopicNode().get() == node;
    QList<int> types{VLDTopicNode::TopicType, VLDTopicNode::CalloutType};
    if (isRoot)
        types.append(VLDTopicNode::FloatingTopicType);
    // Going through the children once for each type gives the order. Under a root, the children
    // floating F, topic A, callout C, topic B come out as A, B, C, F; under another node F is left
    // out.
    for (int type : types) {
        for (const auto &child : node->children()) {
            // A child without a topic is dropped with everything below it. reloadTopicOutline
            // relies on this, as it uses topic() of each returned node without a check.
            if (child && child->topicNodeType() == type && child->topic())
                result.append(child.get());
        }
    }
    return result;
}

void VLHyperlinkEditorController::reloadTopicOutline()
{
    // The panel is made on first use and kept for later openings; it has no parent, so the
    // destructor deletes it. The tree, its model and the buttons are children of the panel.
    if (!m_topicSelectorPanel) {
        m_topicSelectorPanel = new QDialog;
        m_topicSelectorPanel->setWindowTitle(VLLocalizedString("Choose Topic"));
        m_topicSelectorPanel->setObjectName(QStringLiteral("topicSelectorPanel"));
        auto *layout = new QVBoxLayout(m_topicSelectorPanel);
        m_topicsOutlineView = new QTreeView(m_topicSelectorPanel);
        m_topicsOutlineView->setHeaderHidden(true);
        m_topicsOutlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_topicsModel = new QStandardItemModel(m_topicSelectorPanel);
        m_topicsOutlineView->setModel(m_topicsModel);
        layout->addWidget(m_topicsOutlineView);
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_topicSelectorPanel);
        layout->addWidget(box);
        connect(box, &QDialogButtonBox::accepted, this, &VLHyperlinkEditorController::confirmTopicSelection);
        connect(box, &QDialogButtonBox::rejected, this, &VLHyperlinkEditorController::cancelTopicSelection);
        connect(m_topicsOutlineView, &QTreeView::doubleClicked, this,
                &VLHyperlinkEditorController::outlineViewDoubleClicked);
        m_topicSelectorPanel->resize(360, 420);
    }
    // The items are rebuilt at each opening, so the titles are those of the moment. Without a
    // document the tree stays empty.
    m_topicsModel->clear();
    VLDDocument *model = document();
    if (!model)
        return;
    // The lambda calls itself for the children, which it can do only through a named std::function
    // captured by reference.
    const std::function<void(QStandardItem *, VLDTopicNode *)> add = [&](QStandardItem *parent, VLDTopicNode *node) {
        auto *item = new QStandardItem(onOneLine(node->topic()->plainTextTitle()));
        item->setData(node->topic()->vlObjectId(), kTopicIdRole);
        parent->appendRow(item);
        for (VLDTopicNode *child : chooserChildren(node))
            add(item, child);
    };
    // Each map's root becomes a top-level row, with its topics nested below it.
    for (const auto &map : model->maps()) {
        if (const auto root = map ? map->rootTopicNode() : nullptr; root && root->topic())
            add(m_topicsModel->invisibleRootItem(), root.get());
    }
    m_topicsOutlineView->expandAll();
}

void VLHyperlinkEditorController::selectTopic()
{
    if (!m_hyperlink)
        return;
    reloadTopicOutline();
    // The topic linked now is selected.
    if (VLDTopic *linked = liveLinkedTopic(m_hyperlink->url(), document())) {
        // Searches from the first row down through all levels and stops at the first hit, so a
        // topic with several rows is selected at the first of them.
        const QModelIndexList found = m_topicsModel->match(
            m_topicsModel->index(0, 0), kTopicIdRole, linked->vlObjectId(), 1, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty())
            m_topicsOutlineView->setCurrentIndex(found.first());
    }
    // Blocks in its own event loop until one of the slots calls done(). The result is not read,
    // because chooseTopicAtIndex has already changed the link by then.
    m_topicSelectorPanel->exec();
}

// The shared end of the OK button and a double click. An item without an identifier leaves the
// link as it was, but the panel closes all the same.
void VLHyperlinkEditorController::chooseTopicAtIndex(const QModelIndex &index)
{
    const QString identifier = index.data(kTopicIdRole).toString();
    if (m_hyperlink && !identifier.isEmpty()) {
        m_hyperlink->setUrl(QStringLiteral("vellumar://topic/%1").arg(identifier));
        refreshTextFields();
    }
    if (m_topicSelectorPanel)
        m_topicSelectorPanel->done(QDialog::Accepted);
}

// OK with no current row closes the panel just as Cancel does and leaves the link unchanged.
void VLHyperlinkEditorController::confirmTopicSelection()
{
    const QModelIndex index = m_topicsOutlineView ? m_topicsOutlineView->currentIndex() : QModelIndex();
    if (index.isValid()) {
        chooseTopicAtIndex(index);
        return;
    }
    if (m_topicSelectorPanel)
        m_topicSelectorPanel->done(QDialog::Rejected);
}

void VLHyperlinkEditorController::cancelTopicSelection()
{
    if (m_topicSelectorPanel)
        m_topicSelectorPanel->done(QDialog::Rejected);
}

void VLHyperlinkEditorController::outlineViewDoubleClicked(const QModelIndex &index)
{
    if (index.isValid())
        chooseTopicAtIndex(index);
}

// Only passes the click on. This row's own link stays null here, so currentView goes on giving the
// add view until a link is set.
void VLHyperlinkEditorController::addHyperlink()
{
    if (m_ownerView)
        m_ownerView->addHyperlink();
}
