/*
 * Shows and edits the text look of the selected topics, from colours and lines to alignment and
 * kerning. An inspection turns topic nodes into canvas visuals, and editTargets works out from the
 * keyboard focus which storages and ranges are meant. These targets serve both directions: a
 * refresh gathers their attribute runs and sets the controls, while most actions change the
 * storages, bring the focused editor up to date and refresh again. Text colour goes to the focused
 * responder instead, vertical position to the view records, and font steps to the topics of the
 * whole map.
 */
#include "inspectors/VLTextInspector.h"

#include "app/VLApplication.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLFontManager.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPanelResponder.h"
#include "platform/VLTextDecorations.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextStorage.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextEditingSupport.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "window/VLMainOutlineView.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace A = VLTextAttribute;

namespace {

// The text system's alignment codes by the alignment matrix's tags (left,
// centre, right, justified); any other tag is natural.
int alignmentForTag(int tag)
{
    // Tags follow the order of the cells, the codes do not: centre is tag 1 but code 2, right is
    // tag 2 but code 1. tagForAlignment must stay the inverse, or the refresh after a click would
    // mark another cell.
    switch (tag) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return 4;
    }
}

std::optional<int> tagForAlignment(int alignment)
{
    switch (alignment) {
    case 0:
        return 0;
    case 2:
        return 1;
    case 1:
        return 2;
    case 3:
        return 3;
    // Natural alignment (4) has no cell, so it leaves the matrix with nothing selected.
    default:
        return std::nullopt;
    }
}

const QStringList &verticalPositions()
{
    // The index is the matrix tag: the refresh turns a record's string into a tag with indexOf,
    // and updateVerticalAlignment turns the tag back into a string. The order must match the cells
    // Top, Middle and Bottom, of which the second is stored as "Center".
    static const QStringList positions{QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")};
    return positions;
}

// The themed keys of the colours the refresh reads, made once: the refresh
// reads them for every run of every selected title.
QString themedKeyOf(const QString &name)
{
    static const QString foreground = A::themedKey(A::ForegroundColor);
    static const QString background = A::themedKey(A::BackgroundColor);
    static const QString underline = A::themedKey(A::UnderlineColor);
    static const QString strikethrough = A::themedKey(A::StrikethroughColor);
    for (const QString *known : {&foreground, &background, &underline, &strikethrough}) {
        // The length test keeps a name that is merely the start of a longer one from matching: the
        // known key must be exactly as long as the name and the suffix together. Names outside the
        // four have their key built at the end.
        if (known->size() == name.size() + A::ThemedSuffix.size() && known->startsWith(name))
            return *known;
    }
    return A::themedKey(name);
}

// A themed value wins over a plain colour of the same name, and a plain one is wrapped so that
// callers handle one type. The exact type is compared, so a value of another type counts as no
// colour and is not converted.
std::optional<VLThemedColor> themedIn(const QVariantMap &attributes, const QString &name)
{
    const QVariant themed = attributes.value(themedKeyOf(name));
    if (themed.metaType() == QMetaType::fromType<VLThemedColor>())
        return themed.value<VLThemedColor>();
    const QVariant plain = attributes.value(name);
    if (plain.metaType() == QMetaType::fromType<QColor>() && plain.value<QColor>().isValid())
        return VLThemedColor::themedColorForColor(plain.value<QColor>());
    return std::nullopt;
}

// Tests for the key, not for a usable colour: a run whose background entry themedIn cannot read
// still counts as having a background in the refresh.
bool hasColor(const QVariantMap &attributes, const QString &name)
{
    return attributes.contains(themedKeyOf(name)) || attributes.contains(name);
}

VLMainWindowController *currentWindowController()
{
    VLApplication *application = VLApplication::sharedApplication();
    VLPersistentDocument *document = application ? application->currentDocument() : nullptr;
    // Null without an application, without a current document, or when the document's controller
    // is of another class; callers take null as having no canvas.
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

VLPersistentDocument *currentDocument()
{
    VLApplication *application = VLApplication::sharedApplication();
    return application ? application->currentDocument() : nullptr;
}

VLDTopicNode *nodeOfVisual(const VLVTopicNodeVisual *visual)
{
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    return viewModel ? viewModel->topicNode() : nullptr;
}

std::shared_ptr<VLDTopic> topicOfVisual(const VLVTopicNodeVisual *visual)
{
    VLDTopicNode *node = nodeOfVisual(visual);
    return node ? node->topic() : nullptr;
}

// The widget itself or its parent (a viewport's view) of the class.
template <class T>
T *selfOrParent(QWidget *widget)
{
    // Looks at three widgets at most: the widget, its parent and its grandparent. A view further
    // up is not found.
    for (int depth = 0; widget && depth < 3; ++depth, widget = widget->parentWidget()) {
        if (auto *found = qobject_cast<T *>(widget))
            return found;
    }
    return nullptr;
}

VLRange selectedRangeOf(const QTextEdit *view)
{
    // selectionStart is the smaller end even when the user selected backwards, so the length is
    // never negative: anchor 9 and caret 4 give {4, 5}.
    const QTextCursor cursor = view->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

// What typed text would get in the view; none when it says nothing.
std::optional<QVariantMap> typingAttributesOf(QWidget *view)
{
    // A notes editor is asked directly, while a plain text edit carries the attribute map as a
    // property of its character format. The type check tells a format without the property, which
    // gives none, from one whose map is empty.
    if (auto *editor = qobject_cast<VLNotesEditorView *>(view))
        return editor->typingAttributes();
    if (auto *cell = qobject_cast<QTextEdit *>(view)) {
        const QVariant carried = cell->currentCharFormat().property(VLAttributedString::AttributesFormatProperty);
        if (carried.typeId() == QMetaType::QVariantMap)
            return carried.toMap();
    }
    return std::nullopt;
}

} // namespace

VLTextInspector::VLTextInspector(const QVariantMap &description) : VLInspector(description)
{
    // Which document window the focus belongs to is followed from now on,
    // so that a click into the panels still edits the window behind them.
    VLPanelResponder::noteServedWindow();
    // Registered without a particular sender, so the callback sorts the senders by class itself.
    // It captures this, which is why the destructor has to remove the observer.
    VLNotificationCenter::defaultCenter().addObserver(
        this, NSTextViewDidChangeSelectionNotification, nullptr, [this](const VLNotification &notification) {
            // Only the text editors' selections are shown here.
            QObject *sender = notification.object();
            if (qobject_cast<VLNotesEditorView *>(sender) || qobject_cast<VLSimplifiedTextView *>(sender))
                updateEnabledStatuses();
        });
}

VLTextInspector::~VLTextInspector()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

QWidget *VLTextInspector::loadInterface()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *form = new QFormLayout;

    // Wells report through a target and an action given as text, so each name must match an update
    // method of this class taking one argument; the compiler does not check it.
    const auto well = [&](const char *name, const char *action) {
        auto *made = new VLThemedColorwell(view);
        made->setObjectName(QString::fromLatin1(name));
        made->setTarget(this);
        made->setAction(QString::fromLatin1(action));
        made->setFixedSize(made->sizeHint());
        return made;
    };
    m_textColorWell = well("textColorWell", "updateTextColor:");
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(m_textColorWell);
    auto *fonts = new QPushButton(VLLocalizedString("Fonts…"), view);
    fonts->setObjectName(QStringLiteral("showFontPanelButton"));
    connect(fonts, &QPushButton::clicked, this, &VLTextInspector::showFontPanel);
    colorRow->addWidget(fonts);
    m_decreaseFontSizeButton = new QPushButton(QStringLiteral("A−"), view);
    m_decreaseFontSizeButton->setObjectName(QStringLiteral("decreaseFontSizeButton"));
    connect(m_decreaseFontSizeButton, &QPushButton::clicked, this, &VLTextInspector::decreaseFontSize);
    m_increaseFontSizeButton = new QPushButton(QStringLiteral("A+"), view);
    m_increaseFontSizeButton->setObjectName(QStringLiteral("increaseFontSizeButton"));
    connect(m_increaseFontSizeButton, &QPushButton::clicked, this, &VLTextInspector::increaseFontSize);
    colorRow->addWidget(m_decreaseFontSizeButton);
    colorRow->addWidget(m_increaseFontSizeButton);
    colorRow->addStretch();
    form->addRow(VLLocalizedString("Color:"), colorRow);

    // Cells are laid out in one row in list order. The tag, not the column, is what the refresh
    // and the actions exchange.
    const auto matrix = [&](const char *name, int cellWidth, const QList<std::pair<int, const char *>> &cells) {
        auto *made = new VLButtonMatrix(view);
        made->setObjectName(QString::fromLatin1(name));
        int column = 0;
        for (const auto &[tag, title] : cells) {
            auto *cell = new QToolButton(made);
            cell->setText(VLLocalizedString(title));
            cell->setToolTip(VLLocalizedString(title));
            cell->setCheckable(true);
            cell->setFixedWidth(cellWidth);
            made->addCell(cell, tag, 0, column++);
        }
        return made;
    };
    m_alignment = matrix("alignment", 44, {{0, "Left"}, {1, "Center"}, {2, "Right"}, {3, "Justify"}});
    connect(m_alignment, &VLButtonMatrix::cellClicked, this, [this] { updateAlignment(); });
    form->addRow(VLLocalizedString("Align:"), m_alignment);
    m_verticalAlignment = matrix("verticalAlignment", 54, {{0, "Top"}, {1, "Middle"}, {2, "Bottom"}});
    connect(m_verticalAlignment, &VLButtonMatrix::cellClicked, this, [this] { updateVerticalAlignment(); });
    form->addRow(VLLocalizedString("Position:"), m_verticalAlignment);

    const auto stylePopUp = [&](const char *name, void (VLTextInspector::*action)(const QVariant &)) {
        auto *popUp = new QComboBox(view);
        popUp->setObjectName(QString::fromLatin1(name));
        // The tag is kept as item data, so the refresh finds an entry by its kind of line and not
        // by its position.
        for (const auto &[tag, title] : {std::pair{int(NoLine), "None"}, std::pair{int(SingleLine), "Single"},
                                         std::pair{int(ThickLine), "Thick"}, std::pair{int(DoubleLine), "Double"}})
            popUp->addItem(VLLocalizedString(title), tag);
        // activated is emitted for the user's choices and not for setCurrentIndex, so a refresh
        // does not edit the text.
        connect(popUp, &QComboBox::activated, this,
                [this, popUp, action] { (this->*action)(QVariant::fromValue<QObject *>(popUp)); });
        return popUp;
    };
    m_underlinePopup = stylePopUp("underlinePopup", &VLTextInspector::updateUnderline);
    m_underlineColorWell = well("underlineColorWell", "updateUnderline:");
    auto *underlineRow = new QHBoxLayout;
    underlineRow->addWidget(m_underlinePopup);
    underlineRow->addWidget(m_underlineColorWell);
    form->addRow(VLLocalizedString("Underline:"), underlineRow);
    underlineRow->addStretch();
    m_strikethroughPopup = stylePopUp("strikethroughPopup", &VLTextInspector::updateStrikethrough);
    m_strikethroughColorWell = well("strikethroughColorWell", "updateStrikethrough:");
    auto *strikeRow = new QHBoxLayout;
    strikeRow->addWidget(m_strikethroughPopup);
    strikeRow->addWidget(m_strikethroughColorWell);
    strikeRow->addStretch();
    form->addRow(VLLocalizedString("Strike:"), strikeRow);

    m_drawBackgroundColorCheckbox = new QCheckBox(VLLocalizedString("Background"), view);
    m_drawBackgroundColorCheckbox->setObjectName(QStringLiteral("drawBackgroundColorCheckbox"));
    // clicked, unlike toggled, is not emitted when the refresh sets the box. The sender is wrapped
    // as a plain QObject pointer because objectOfSender accepts exactly that type.
    connect(m_drawBackgroundColorCheckbox, &QCheckBox::clicked, this,
            [this] { updateTextBackgroundColor(QVariant::fromValue<QObject *>(m_drawBackgroundColorCheckbox)); });
    m_backgroundColorWell = well("backgroundColorWell", "updateTextBackgroundColor:");
    auto *backgroundRow = new QHBoxLayout;
    backgroundRow->addWidget(m_drawBackgroundColorCheckbox);
    backgroundRow->addWidget(m_backgroundColorWell);
    backgroundRow->addStretch();
    layout->addLayout(form);
    layout->addLayout(backgroundRow);

    m_adjustKerningCheckbox = new QCheckBox(VLLocalizedString("Kerning"), view);
    m_adjustKerningCheckbox->setObjectName(QStringLiteral("adjustKerningCheckbox"));
    connect(m_adjustKerningCheckbox, &QCheckBox::clicked, this,
            [this] { updateKerning(QVariant::fromValue<QObject *>(m_adjustKerningCheckbox)); });
    m_kerningSlider = new QSlider(Qt::Horizontal, view);
    m_kerningSlider->setObjectName(QStringLiteral("kerningSlider"));
    m_kerningSlider->setRange(-50, 200);
    // A drag is written once, on release, and not at each step of the knob.
    connect(m_kerningSlider, &QSlider::sliderReleased, this,
            [this] { updateKerning(QVariant::fromValue<QObject *>(m_kerningSlider)); });
    // actionTriggered is emitted before the new value is set, so the call is queued and reads the
    // value afterwards. With this as its context, a queued call is dropped if the inspector is
    // destroyed first.
    connect(m_kerningSlider, &QSlider::actionTriggered, this, [this](int action) {
        // Keys and page clicks move the knob without a drag: the value
        // counts once it has moved.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(
                this, [this] { updateKerning(QVariant::fromValue<QObject *>(m_kerningSlider)); }, Qt::QueuedConnection);
    });
    m_kerningTextField = new QLineEdit(view);
    m_kerningTextField->setObjectName(QStringLiteral("kerningTextField"));
    // Return is signalled only for input the validator accepts, so text outside -5.0 to 20.0 does
    // not reach updateKerning from the field.
    m_kerningTextField->setValidator(new QDoubleValidator(-5.0, 20.0, 1, m_kerningTextField));
    m_kerningTextField->setMaximumWidth(44);
    connect(m_kerningTextField, &QLineEdit::returnPressed, this,
            [this] { updateKerning(QVariant::fromValue<QObject *>(m_kerningTextField)); });
    auto *kerningRow = new QHBoxLayout;
    kerningRow->addWidget(m_adjustKerningCheckbox);
    kerningRow->addWidget(m_kerningSlider);
    kerningRow->addWidget(m_kerningTextField);
    layout->addLayout(kerningRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeResetButton([this] { revertToDefaultText(); }, view));
    layout->addLayout(buttons);
    layout->addStretch();
    m_increaseFontSizeButton->hide();
    m_decreaseFontSizeButton->hide();
    // The controls start disabled until there is something to edit. This has to come after they
    // are all made, since the refresh tests only the text colour well for null and then uses the
    // others.
    updateFromAttributeDictionaryArray(std::nullopt);
    return view;
}

// ---- What is inspected ---------------------------------------------------------------------------

void VLTextInspector::inspectObjects(const QList<std::shared_ptr<VLObject>> &objects)
{
    QList<VLDTopicNode *> nodes;
    for (const auto &object : objects) {
        auto *node = qobject_cast<VLDTopicNode *>(object.get());
        // Other objects, link lines and repeats are dropped, so a node given twice is edited once.
        if (node && !node->isLinkLine() && !nodes.contains(node))
            nodes << node;
    }
    VLPersistentDocument *document = currentDocument();
    // While the user closes the document the former selection is left alone and no canvas is asked
    // for visuals.
    if (document && document->userIsClosingDocument())
        return;
    VLMainWindowController *window = currentWindowController();
    VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr;
    // Without a canvas the list becomes empty, and the refresh at the end then disables the
    // controls.
    setSelectedVisuals(canvas ? canvas->visualsForTopicNodes(nodes) : QList<VLVTopicNodeVisual *>());
    const bool themeEditor = document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
    // The buttons are null until loadInterface has run; they are made together, so one test serves
    // for both.
    if (m_increaseFontSizeButton) {
        m_increaseFontSizeButton->setVisible(themeEditor);
        m_decreaseFontSizeButton->setVisible(themeEditor);
    }
    updateEnabledStatuses();
}

void VLTextInspector::setSelectedVisuals(const QList<VLVTopicNodeVisual *> &visuals)
{
    m_selectedVisuals.clear();
    for (VLVTopicNodeVisual *visual : visuals)
        m_selectedVisuals << visual;
}

// Decides by focus, in this order: a title being edited in place, the canvas, a cell editor, the
// notes editor, the outline. Canvas and outline give each selected title in full, the editors give
// one storage with the selected range. Focus::None means there is nothing to edit, and the refresh
// then disables the controls. The focus can also be known while the target list is empty, for
// instance when a visual has no storage.
VLTextInspector::EditTargets VLTextInspector::editTargets() const
{
    EditTargets result;
    QWidget *focus = VLPanelResponder::firstResponder();
    VLVTopicNodeVisual *first = nullptr;
    // The first visual that is still there stands for the title or topic behind a cell editor or
    // the notes editor.
    for (const auto &visual : m_selectedVisuals) {
        if (visual) {
            first = visual;
            break;
        }
    }
    // The range covers the whole text, so a title of 12 characters gives {0, 12}. A visual without
    // a storage is left out and the others still count.
    const auto wholeTexts = [&](Focus focused) {
        result.focus = focused;
        for (const auto &visual : m_selectedVisuals) {
            if (VLTextStorage *storage = visual ? visual->textStorage() : nullptr)
                result.targets.append({storage, {0, storage->length()}});
        }
    };

    // The in-place editor: the canvas keeps the keyboard while a topic is
    // edited, though a click may also focus the editor itself.
    auto *inPlace = qobject_cast<VLTextVisualEditorView *>(focus);
    auto *canvas = selfOrParent<VLSCanvasView>(focus);
    VLCanvasViewController *controller = canvas ? canvas->mapViewController() : nullptr;
    if (inPlace && !controller) {
        // The editor may sit in the canvas's scene rather than among its
        // child widgets: it edits on the window's selected canvas.
        VLMainWindowController *window = currentWindowController();
        controller = window ? window->selectedMapViewController() : nullptr;
    }
    // Has to be asked before the canvas branch: with the canvas focused and a title open, taking
    // whole titles would also change the text outside the selection.
    VLVTopicNodeVisual *editing = controller ? controller->editingVisual() : nullptr;
    if (editing || inPlace) {
        // These exits leave the result as it was made, the same answer as for a focus that fits
        // none of the cases.
        if (!editing || !editing->textStorage())
            return result;
        auto *editor = qobject_cast<VLNotesEditorView *>(editing->editingView());
        if (!editor)
            return result;
        result.focus = Focus::InPlaceEditor;
        result.textView = editor;
        result.visual = editing;
        result.targets.append({editing->textStorage(), editor->selectedRange()});
        return result;
    }
    if (canvas) {
        wholeTexts(Focus::Canvas);
        return result;
    }
    if (auto *cell = qobject_cast<VLSimplifiedTextView *>(focus)) {
        result.focus = Focus::CellEditor;
        result.textView = cell;
        result.visual = first;
        // The range is read from the cell but applied to the visual's storage, so it relies on
        // both holding the same characters at the same positions.
        if (VLTextStorage *storage = first ? first->textStorage() : nullptr)
            result.targets.append({storage, selectedRangeOf(cell)});
        return result;
    }
    // Compares the exact class, where qobject_cast would also accept subclasses. The refresh uses
    // the same test to lock the vertical position.
    if (focus && focus->metaObject() == &VLNotesEditorView::staticMetaObject) {
        auto *notes = static_cast<VLNotesEditorView *>(focus);
        result.focus = Focus::NotesEditor;
        result.textView = notes;
        result.visual = first;
        if (notes->textStorage())
            result.targets.append({notes->textStorage(), notes->selectedRange()});
        return result;
    }
    // Reached only when no cell editor has the focus, so a cell being edited inside the outline
    // works on its own selection and not on whole titles.
    if (selfOrParent<VLMainOutlineView>(focus))
        wholeTexts(Focus::Outline);
    return result;
}

// ---- Showing ---------------------------------------------------------------------------------------

void VLTextInspector::updateEnabledStatuses()
{
    // Entries of the list can be null, so the entries are tested and not the size of the list.
    const bool anyVisual = std::any_of(m_selectedVisuals.begin(), m_selectedVisuals.end(),
                                       [](const auto &visual) { return !visual.isNull(); });
    VLPersistentDocument *document = currentDocument();
    if (!anyVisual || (document && document->userIsClosingDocument())) {
        updateFromAttributeDictionaryArray(std::nullopt);
        return;
    }
    const EditTargets targets = editTargets();
    if (targets.focus == Focus::None) {
        updateFromAttributeDictionaryArray(std::nullopt);
        return;
    }
    QList<QVariantMap> runs = attributeRuns(targets.targets);
    // A caret without a selection covers no characters and gives no runs, so the attributes the
    // next typed text would get are shown instead. For empty titles on the canvas there is no text
    // view, and the empty list disables the controls.
    if (runs.isEmpty() && targets.textView) {
        const std::optional<QVariantMap> typing = typingAttributesOf(targets.textView);
        if (!typing)
            return updateFromAttributeDictionaryArray(std::nullopt);
        runs << *typing;
    }
    updateFromAttributeDictionaryArray(runs);
}

// The runs of all targets go into one flat list in target order. The refresh depends on that order
// where the last run decides, as it does for the text colour.
QList<QVariantMap> VLTextInspector::attributeRuns(const QList<Target> &targets)
{
    QList<QVariantMap> runs;
    for (const Target &target : targets) {
        target.storage->attributedString().enumerateAttributes(
            target.range, [&runs](const QVariantMap &attributes, const VLRange &, bool &) { runs << attributes; });
    }
    return runs;
}

// The vertical alignment is not in this list, because the refresh enables and disables it by rules
// of its own.
void VLTextInspector::setEditorControlsEnabled(bool enabled)
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_textColorWell, m_alignment, m_underlinePopup, m_underlineColorWell, m_strikethroughPopup,
             m_strikethroughColorWell, m_drawBackgroundColorCheckbox, m_backgroundColorWell, m_adjustKerningCheckbox,
             m_kerningSlider, m_kerningTextField})
        control->setEnabled(enabled);
}

// Shows what the runs agree or differ on; no value and an empty list both disable the controls.
// The walk over the runs enables the controls whose attribute it meets and gathers flags, and the
// steps after it settle the pop-ups, checkboxes and alignment from those flags. Signals are
// blocked around the pop-ups, boxes and slider, so that showing a value is not taken for an edit.
void VLTextInspector::updateFromAttributeDictionaryArray(const std::optional<QList<QVariantMap>> &runs)
{
    // Inspections and selection changes can arrive before the interface is loaded.
    if (!m_textColorWell)
        return;
    // The vertical position: the view records agree or not.
    m_verticalAlignment->setEnabled(true);
    std::optional<int> position;
    bool positionsAgree = true;
    for (const auto &visual : m_selectedVisuals) {
        VLDTopicNode *node = nodeOfVisual(visual);
        const auto record = node ? node->view() : nullptr;
        if (!record)
            continue;
        const int index = int(verticalPositions().indexOf(
            record->getStylePropertyForKeyPath(QStringLiteral("textVerticalPosition")).toString()));
        if (index < 0)
            continue;
        // The flag is not set back, so Top, Bottom, Top still disagrees although the first and
        // last match. Records with an unknown position were skipped above and do not spoil an
        // agreement.
        if (position && *position != index)
            positionsAgree = false;
        position = index;
    }
    m_verticalAlignment->selectCellWithTag(positionsAgree ? position : std::nullopt);
    QWidget *focus = VLPanelResponder::firstResponder();
    // Overrides the position just shown: while the notes have the focus, no cell is marked and the
    // matrix is off, whatever the records say.
    if (focus && focus->metaObject() == &VLNotesEditorView::staticMetaObject) {
        m_verticalAlignment->selectCellWithTag(std::nullopt);
        m_verticalAlignment->setEnabled(false);
    }

    // The position marked above stays visible here; the controls are merely switched off.
    if (!runs || runs->isEmpty()) {
        setEditorControlsEnabled(false);
        m_verticalAlignment->setEnabled(false);
        return;
    }
    m_textColorWell->setEnabled(true);
    m_alignment->setEnabled(true);
    m_underlinePopup->setEnabled(true);
    m_strikethroughPopup->setEnabled(true);
    m_drawBackgroundColorCheckbox->setEnabled(true);
    // Kerning is always available here.
    m_adjustKerningCheckbox->setEnabled(true);
    // These three wells start off and are turned on by a run that has a line or a background.
    // Otherwise they would keep their state from the former selection.
    m_underlineColorWell->setEnabled(false);
    m_strikethroughColorWell->setEnabled(false);
    m_backgroundColorWell->setEnabled(false);

    // Lets underline and strikethrough share one loop: the controls and attribute names are fixed,
    // marked and seen are gathered over the runs. The names are held by reference, which is enough
    // for the length of this call.
    struct LineShown
    {
        QComboBox *popUp;
        VLThemedColorwell *well;
        const QString &style;
        const QString &color;
        int marked = NoLine;
        bool seen = false;
    };
    LineShown lines[] = {
        {m_underlinePopup, m_underlineColorWell, A::UnderlineStyle, A::UnderlineColor},
        {m_strikethroughPopup, m_strikethroughColorWell, A::StrikethroughStyle, A::StrikethroughColor}};
    bool backgroundSeen = false, backgroundMissing = false;
    bool kernSeen = false, kernMissing = false;
    std::optional<int> alignment;
    bool alignmentsDiffer = false;
    for (const QVariantMap &run : *runs) {
        for (LineShown &line : lines) {
            if (run.contains(line.style)) {
                // The last run that carries the style decides the entry: Single followed by Thick
                // shows Thick. A run without the style leaves the mark as it was, and a style that
                // amounts to no line does not set seen.
                line.marked = VLTextDecorations::kindOfStyle(run.value(line.style).toInt());
                if (line.marked != NoLine) {
                    line.well->setEnabled(true);
                    line.seen = true;
                }
            }
            // Colours count once a line has been found; a line colour in a run before the first
            // line is not shown.
            if (line.seen) {
                if (const auto color = themedIn(run, line.color))
                    line.well->setThemedColor(*color, true);
            }
        }
        // Seen and missing are kept apart so that a mixture can be told: one run with a background
        // and one without set both, and the box becomes partially checked. Seen alone checks it,
        // missing alone clears it.
        if (hasColor(run, A::BackgroundColor)) {
            m_backgroundColorWell->setEnabled(true);
            if (const auto color = themedIn(run, A::BackgroundColor))
                m_backgroundColorWell->setThemedColor(*color, true);
            backgroundSeen = true;
        } else {
            backgroundMissing = true;
        }
        // The presence of the key decides, not its value, so a kern of 0 also counts as kerning
        // and enables the slider and the field.
        if (run.contains(A::Kern)) {
            kernSeen = true;
            m_kerningSlider->setEnabled(true);
            m_kerningTextField->setEnabled(true);
            const double kern = run.value(A::Kern).toDouble();
            // Blocked so that moving the slider is not heard as an edit. lround goes to the
            // nearest step, where a bare cast would cut a product that falls just short of a whole
            // number down to the step below.
            const QSignalBlocker blocker(m_kerningSlider);
            m_kerningSlider->setValue(int(std::lround(kern * KerningSliderScale)));
            m_kerningTextField->setText(QString::number(kern, 'f', 1));
        } else {
            kernMissing = true;
        }
        const QVariant paragraph = run.value(A::ParagraphStyle);
        if (paragraph.metaType() == QMetaType::fromType<VLParagraphStyle>()) {
            // Runs without a paragraph style take no part: a left run beside one without a style
            // still shows Left, while a left run beside a right one shows no cell.
            const int value = paragraph.value<VLParagraphStyle>().alignment;
            if (alignment && *alignment != value)
                alignmentsDiffer = true;
            alignment = value;
        }
    }
    // The last run's colour (or black): only that one is shown.
    const std::optional<VLThemedColor> textColor = themedIn(runs->last(), A::ForegroundColor);
    m_textColorWell->setThemedColor(textColor.value_or(*VLThemedColor::themedColorForColor(Qt::black)), true);

    for (const LineShown &line : lines) {
        const QSignalBlocker blocker(line.popUp);
        // findData returns the index of the entry with this tag, or -1, which leaves the pop-up
        // blank, for a tag it does not hold.
        line.popUp->setCurrentIndex(line.popUp->findData(line.seen ? line.marked : int(NoLine)));
        if (!line.seen)
            line.well->setEnabled(false);
    }
    // Qt turns tristate on by itself when a box is set to PartiallyChecked, which is why the other
    // branch turns it off. Left on, later clicks would go through the mixed state as well.
    const auto showCheck = [](QCheckBox *box, bool seen, bool missing) {
        const QSignalBlocker blocker(box);
        if (seen && missing) {
            box->setCheckState(Qt::PartiallyChecked);
        } else {
            // A click on a mixed box turns it on; otherwise it only toggles.
            box->setTristate(false);
            box->setChecked(seen);
        }
    };
    showCheck(m_drawBackgroundColorCheckbox, backgroundSeen, backgroundMissing);
    if (!backgroundSeen)
        m_backgroundColorWell->setEnabled(false);
    showCheck(m_adjustKerningCheckbox, kernSeen, kernMissing);
    if (!kernSeen) {
        m_kerningSlider->setEnabled(false);
        m_kerningTextField->setEnabled(false);
    }
    // When all styled runs are left-aligned this marks tag 0; when all are natural it passes 4,
    // which has no tag, and nothing is marked.
    m_alignment->selectCellWithTag(alignment && !alignmentsDiffer ? tagForAlignment(*alignment) : std::nullopt);
}

// ---- Editing ---------------------------------------------------------------------------------------

QObject *VLTextInspector::objectOfSender(const QVariant &sender)
{
    // The type must be exactly a QObject pointer: a variant made from a QComboBox pointer would
    // give null here, and the action would do nothing. The connections therefore convert their
    // control before wrapping it.
    return sender.metaType() == QMetaType::fromType<QObject *>() ? sender.value<QObject *>() : nullptr;
}

// A sender may carry the colour or be the well itself, which is recognised by identity. For other
// controls the answer is none, and so it is for a well without a colour, which lets callers go on
// to test for their pop-up or checkbox.
std::optional<VLThemedColor> VLTextInspector::colorOfSender(const QVariant &sender, const VLThemedColorwell *well)
{
    if (const auto color = VLThemedColorView::themedColorOfSender(sender))
        return color;
    if (well && objectOfSender(sender) == well)
        return well->themedColor();
    return std::nullopt;
}

void VLTextInspector::editTargetsWith(const std::function<void(VLTextStorage &, const VLRange &)> &change,
                                      bool rebuildNotes)
{
    applyToTargets(editTargets(), change, rebuildNotes);
}

// Each storage is changed inside one beginEditing and endEditing pair, so a change may write
// several attributes as one edit. Then followUp brings the focused editor up to date, and the
// refresh comes last because it reads the result. The targets are those found before the change,
// so the follow-up works on the range that was selected then, even if the change moves the
// selection.
void VLTextInspector::applyToTargets(const EditTargets &targets,
                                     const std::function<void(VLTextStorage &, const VLRange &)> &change,
                                     bool rebuildNotes)
{
    // The selected titles mostly hold runs of a few kinds: each kind is
    // worked out once.
    const VLTextStorage::SharedRunEdits shared;
    for (const Target &target : targets.targets) {
        target.storage->beginEditing();
        change(*target.storage, target.range);
        target.storage->endEditing();
    }
    followUp(targets, rebuildNotes);
    updateEnabledStatuses();
}

// Choosing None stores NoLine as the style and takes away the colour under both its themed and its
// plain key, so a line set later does not return in the former colour. The editing pair here nests
// inside the one of applyToTargets.
void VLTextInspector::setLineStyle(VLTextStorage &storage, const VLRange &range, bool underline, int style)
{
    const QString &color = underline ? A::UnderlineColor : A::StrikethroughColor;
    storage.beginEditing();
    storage.addAttribute(underline ? A::UnderlineStyle : A::StrikethroughStyle, style, range);
    if (style == NoLine) {
        storage.removeAttribute(A::themedKey(color), range);
        storage.removeAttribute(color, range);
    }
    storage.endEditing();
}

// Makes an open editor show what the change did; canvas and outline need no step here. The storage
// is rebuilt from the topic's rich text, so this has to come after endEditing and relies on the
// topic having taken the change by then.
void VLTextInspector::followUp(const EditTargets &targets, bool rebuildNotes)
{
    const auto topic = topicOfVisual(targets.visual);
    switch (targets.focus) {
    case Focus::InPlaceEditor:
        if (topic && !targets.targets.isEmpty()) {
            // The cast of the view rests on the focus value: editTargets sets InPlaceEditor
            // together with a view it has already checked to be a notes editor view.
            targets.targets.first().storage->regenerateFromXMLElement(topic->richTextElement());
            static_cast<VLNotesEditorView *>(targets.textView)->refillFromTextStorage();
        }
        break;
    case Focus::CellEditor: {
        if (!topic || targets.targets.isEmpty())
            break;
        const VLRange range = targets.targets.first().range;
        targets.targets.first().storage->regenerateFromXMLElement(topic->richTextElement());
        auto *cell = static_cast<VLSimplifiedTextView *>(targets.textView);
        VLSimplifiedTextStorage *shown = cell->textStorage();
        VLDTopicNode *node = nodeOfVisual(targets.visual);
        if (!shown || !node)
            break;
        // The cell shows the title's new look at the same characters, with
        // the same characters selected; the topic already has it.
        const VLAttributedString simplified = node->simplifiedAttributedString();
        const VLAttributedString part = simplified.attributedSubstring(range);
        const bool initializing = shown->initializing();
        shown->setInitializing(true);
        shown->replaceCharacters(range, part.string());
        // Run positions inside the part start at 0, so the start of the range is added: for the
        // range {3, 4}, a run {1, 2} of the part is written to {4, 2}.
        part.enumerateAttributes(part.fullRange(), [&](const QVariantMap &attributes, const VLRange &run, bool &) {
            shown->setAttributes(attributes, {range.location + run.location, run.length});
        });
        // The earlier value is put back, and not simply false, so that a flag already set before
        // this step stays set.
        shown->setInitializing(initializing);
        cell->setTextStorage(shown);
        // The anchor goes to the start and the caret to the end, so the range {3, 4} selects from
        // 3 to 7. A selection that was made backwards comes back forwards.
        QTextCursor cursor = cell->textCursor();
        cursor.setPosition(range.location);
        cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
        cell->setTextCursor(cursor);
        break;
    }
    case Focus::NotesEditor:
        // Alignment changes pass false and leave the notes view as it is; line, background and
        // kerning changes have it built again from the topic's notes.
        if (rebuildNotes)
            static_cast<VLNotesEditorView *>(targets.textView)->regenerateFromTopicNotes();
        break;
    default:
        break;
    }
}

// Unlike the other colours, the text colour is not written to storages here: the well shows it at
// once and the focused responder applies it. A sender without a colour is an error, and the raise
// has to leave the method, because the colour is read right after it.
void VLTextInspector::updateTextColor(const QVariant &sender)
{
    const std::optional<VLThemedColor> color = VLThemedColorView::themedColorOfSender(sender);
    if (!color) {
        VLException::raise(QStringLiteral("Invalid new color in text color setting"),
                           QStringLiteral("The text inspector can not set the new color to an object of type %1")
                               .arg(QString::fromLatin1(sender.typeName())));
    }
    if (m_textColorWell) {
        m_textColorWell->setThemedColor(*color, true);
        m_textColorWell->update();
    }
    // The focused view colours what it shows: a selection, or every
    // selected topic.
    const QString selector = QStringLiteral("setThemedColor:");
    // When no responder takes the selector, the well alone changes.
    if (VLPanelResponder *responder = VLPanelResponder::responderForSelector(selector))
        responder->takeThemedValue(selector, QVariant::fromValue(*color));
}

void VLTextInspector::updateUnderline(const QVariant &sender)
{
    updateLine(sender, true);
}

void VLTextInspector::updateStrikethrough(const QVariant &sender)
{
    updateLine(sender, false);
}

// One method serves both lines and two kinds of change. A colour sets the line's colour and leaves
// its style alone; a choice in the pop-up sets the style. The colour is tried first, and a sender
// that gives none and is not the pop-up does nothing.
void VLTextInspector::updateLine(const QVariant &sender, bool underline)
{
    VLThemedColorwell *well = underline ? m_underlineColorWell : m_strikethroughColorWell;
    QComboBox *popUp = underline ? m_underlinePopup : m_strikethroughPopup;
    if (const auto color = colorOfSender(sender, well)) {
        const VLThemedColor chosen = *color;
        editTargetsWith(
            [chosen, underline](VLTextStorage &storage, const VLRange &range) {
                storage.setThemedColorAttribute(underline ? A::UnderlineColor : A::StrikethroughColor, chosen, range);
                if (!underline || !chosen.isAutomatic())
                    return;
                // Links keep their blue underline.
                QList<VLRange> links;
                // The links are noted in one walk and coloured after it, so the storage is not
                // written while it is being enumerated. An invalid value marks a stretch without a
                // link.
                storage.attributedString().enumerateAttribute(
                    A::Link, range, [&links](const QVariant &value, const VLRange &run, bool &) {
                        if (value.isValid())
                            links << run;
                    });
                for (const VLRange &link : links)
                    storage.addAttribute(A::UnderlineColor, QColor(Qt::blue), link);
            },
            true);
        return;
    }
    if (popUp && objectOfSender(sender) == popUp) {
        const int style = popUp->currentData().toInt();
        editTargetsWith([style, underline](VLTextStorage &storage,
                                           const VLRange &range) { setLineStyle(storage, range, underline, style); },
                        true);
    }
}

// A colour from the well or the sender is applied directly. The checkbox has already changed its
// state when its click arrives: unchecked removes the background and returns, otherwise the well's
// colour is applied by the code at the end.
void VLTextInspector::updateTextBackgroundColor(const QVariant &sender)
{
    std::optional<VLThemedColor> color = colorOfSender(sender, m_backgroundColorWell);
    if (!color && m_drawBackgroundColorCheckbox && objectOfSender(sender) == m_drawBackgroundColorCheckbox) {
        if (m_drawBackgroundColorCheckbox->checkState() == Qt::Unchecked) {
            editTargetsWith(
                [](VLTextStorage &storage, const VLRange &range) {
                    // Both the plain and the themed key have to go, since hasColor takes either
                    // one for a background and the refresh would check the box again. Each run
                    // gets back its own remaining attributes, so stretches that differ in other
                    // ways stay different.
                    QList<std::pair<VLRange, QVariantMap>> runs;
                    storage.attributedString().enumerateAttributes(
                        range, [&runs](const QVariantMap &attributes, const VLRange &run, bool &) {
                            QVariantMap less = attributes;
                            less.remove(A::BackgroundColor);
                            less.remove(A::themedKey(A::BackgroundColor));
                            runs.append({run, less});
                        });
                    for (const auto &[run, less] : runs)
                        storage.setAttributes(less, run);
                },
                true);
            return;
        }
        // A well that never held a colour shows black: that is what the
        // user sees, so that is what the text gets.
        color = m_backgroundColorWell->themedColor().value_or(*VLThemedColor::themedColorForColor(Qt::black));
    }
    if (!color)
        return;
    const VLThemedColor chosen = *color;
    editTargetsWith(
        [chosen](VLTextStorage &storage, const VLRange &range) {
            storage.setThemedColorAttribute(A::BackgroundColor, chosen, range);
        },
        true);
}

// Turns the sender into an optional amount: a number is written, none removes the attribute.
// Ticking the box writes 0.0, which adds no spacing but makes the key present, so the refresh
// enables the slider and the field; clearing it removes the key and disables them. Bare numbers
// are accepted as well, and other senders do nothing.
void VLTextInspector::updateKerning(const QVariant &sender)
{
    QObject *control = objectOfSender(sender);
    std::optional<double> kern;
    if (control && control == m_adjustKerningCheckbox) {
        if (m_adjustKerningCheckbox->checkState() != Qt::Unchecked)
            kern = 0.0;
    } else if (control && control == m_kerningSlider) {
        // Undoes the factor the refresh applies when it sets the slider, so both places must use
        // the same scale or the knob would jump after an edit.
        kern = m_kerningSlider->value() / KerningSliderScale;
    } else if (control && control == m_kerningTextField) {
        kern = QLocale().toDouble(m_kerningTextField->text());
    } else if (sender.typeId() == QMetaType::Double || sender.typeId() == QMetaType::Float
               || sender.typeId() == QMetaType::Int) {
        kern = sender.toDouble();
    } else {
        return;
    }
    editTargetsWith(
        [kern](VLTextStorage &storage, const VLRange &range) {
            if (kern)
                storage.addAttribute(A::Kern, *kern, range);
            else
                storage.removeAttribute(A::Kern, range);
        },
        true);
    // Follows the edit and its refresh, since a field that is disabled at that moment would not
    // take the keyboard.
    if (control && control == m_kerningTextField)
        m_kerningTextField->setFocus(Qt::OtherFocusReason);
}

void VLTextInspector::updateAlignment()
{
    // Without a matrix or a selected cell the tag is -1, which alignmentForTag turns into natural,
    // 4.
    const int alignment = alignmentForTag(m_alignment ? m_alignment->selectedTag().value_or(-1) : -1);
    editTargetsWith(
        [alignment](VLTextStorage &storage, const VLRange &range) {
            QList<std::pair<VLRange, QVariant>> runs;
            storage.attributedString().enumerateAttribute(A::ParagraphStyle, range,
                                                          [&runs](const QVariant &value, const VLRange &run, bool &) {
                                                              runs.append({run, value});
                                                          });
            for (const auto &[run, value] : runs) {
                const bool has = value.metaType() == QMetaType::fromType<VLParagraphStyle>();
                // Starts from the run's own paragraph style where there is one, so its other
                // settings survive and only the alignment changes.
                VLParagraphStyle style = has ? value.value<VLParagraphStyle>() : VLParagraphStyle();
                style.alignment = alignment;
                storage.addAttribute(A::ParagraphStyle, QVariant::fromValue(style), run);
                // A stretch without a paragraph style of its own ends the walk.
                if (!has)
                    break;
            }
        },
        false);
}

// Writes to the view records of all selected topics and not to text storages, so the focus and the
// selected range play no part. Without a selected cell, or with a tag outside 0 to 2, the records
// are given an empty string.
void VLTextInspector::updateVerticalAlignment()
{
    const std::optional<int> tag = m_verticalAlignment ? m_verticalAlignment->selectedTag() : std::nullopt;
    const QString value =
        tag && *tag >= 0 && *tag < verticalPositions().size() ? verticalPositions().at(*tag) : QString();
    for (const auto &visual : m_selectedVisuals) {
        VLDTopicNode *node = nodeOfVisual(visual);
        if (const auto record = node ? node->view() : nullptr)
            record->setTopicTextVerticalPosition(value);
    }
    VLMainWindowController *window = currentWindowController();
    VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr;
    // Posted after the records are written, so that whoever places the open editor reads the new
    // position. When no title is being edited there is nothing to move.
    if (VLVTopicNodeVisual *editing = canvas ? canvas->editingVisual() : nullptr)
        VLNotificationCenter::defaultCenter().postNotificationName(RepositionTextViewNotification, editing);
}

// Replaces the attributes of each target range by the storage's base attributes and then dresses
// the links again, because the replacement strips them too. The links and their look are written
// inside the same editing pair, so the storage reports the text once, with its links in place.
void VLTextInspector::revertToDefaultText()
{
    const EditTargets targets = editTargets();
    if (targets.focus == Focus::None) {
        updateFromAttributeDictionaryArray(std::nullopt);
        updateEnabledStatuses();
        return;
    }
    for (const Target &target : targets.targets) {
        VLTextStorage &storage = *target.storage;
        QList<std::pair<VLRange, QVariant>> links;
        // Held as a value from before the reset; the links have to be read now, since
        // setAttributes removes them from the range.
        const VLAttributedString text = storage.attributedString();
        text.enumerateAttribute(A::Link, text.fullRange(), [&links](const QVariant &value, const VLRange &run, bool &) {
            if (value.isValid())
                links.append({run, value});
        });
        storage.beginEditing();
        // setAttributes replaces where addAttributes would merge. A storage without base
        // attributes gets an empty map, which leaves the range with no attributes at all.
        storage.setAttributes(storage.baseAttributes().value_or(QVariantMap()), target.range);
        for (const auto &[run, value] : links) {
            // A link may be stored as a URL or as text. The conversion serves the tool tip, while
            // the link itself is put back with the type it had.
            const QUrl url = value.typeId() == QMetaType::QUrl ? value.toUrl() : QUrl(value.toString());
            storage.addAttributes({{A::Link, value},
                                   {A::ForegroundColor, QColor(Qt::blue)},
                                   {A::UnderlineStyle, int(SingleLine)},
                                   {A::ToolTip, VLTextStorage::toolTipForLink(url)},
                                   {A::Cursor, int(Qt::PointingHandCursor)}},
                                  run);
        }
        storage.endEditing();
    }
    // The other kinds of focus can be left out: followUp has no step for canvas and outline, and
    // with false none for the notes.
    if (targets.focus == Focus::InPlaceEditor || targets.focus == Focus::CellEditor)
        followUp(targets, false);
    updateEnabledStatuses();
}

void VLTextInspector::showFontPanel()
{
    VLFontManager::sharedFontManager()->orderFrontFontPanel();
}

void VLTextInspector::increaseFontSize()
{
    stepFontSizes(1.0);
}

void VLTextInspector::decreaseFontSize()
{
    stepFontSizes(-1.0);
}

void VLTextInspector::stepFontSizes(double by)
{
    // Comes before the topics are read, so that an edit still open can be finished and its text
    // takes part in the step.
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               nullptr);
    VLPersistentDocument *document = currentDocument();
    VLDDocument *model = document ? document->vellumarDocument() : nullptr;
    if (VLDMap *map = model ? model->selectedMap() : nullptr)
        stepFontSizesOfMap(*map, by);
}

// Works on the nodes of the whole map, not on the selection, each through a storage of its own.
// Node, colour set, font set and base attributes are set before the rich text is loaded, because
// the runs read afterwards depend on them. The stepped text is then converted back and stored in
// the topic; nodes without a topic are skipped.
void VLTextInspector::stepFontSizesOfMap(VLDMap &map, double by)
{
    for (VLDTopicNode *node : map.allTopicNodes()) {
        const auto topic = node ? node->topic() : nullptr;
        if (!topic)
            continue;
        VLTextStorage storage;
        // shared_from_this needs a node that is already owned by a shared pointer; for one that is
        // not, it throws.
        storage.setTopicNode(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()));
        storage.setColorSet(map.derivedColorSet());
        storage.setFontSet(map.derivedFontSet());
        const auto record = node->view();
        storage.setBaseAttributes(record ? record->topicTextStyleDictionary() : std::nullopt);
        storage.regenerateFromXMLElement(topic->richTextElement());
        // The fonts are listed before any is written, so the walk is not disturbed by runs that
        // change under it. Values that are not a QFont are left as they are.
        QList<std::pair<VLRange, QFont>> fonts;
        storage.attributedString().enumerateAttribute(A::Font, {0, storage.length()},
                                                      [&fonts](const QVariant &value, const VLRange &run, bool &) {
                                                          if (value.typeId() == QMetaType::QFont)
                                                              fonts.append({run, value.value<QFont>()});
                                                      });
        storage.beginEditing();
        // Taken by value, since the font is altered before it is written back. A step of -1 turns
        // 12 points into 11, but 1.5 into 1.0 and not 0.5. Sizes that met at 1 stay equal when
        // stepped up again, so a step down cannot always be undone by a step up.
        for (auto [run, font] : fonts) {
            // Never below one point, where the text would vanish.
            font.setPointSizeF(std::max(1.0, font.pointSizeF() + by));
            storage.addAttribute(A::Font, font, run);
        }
        storage.endEditing();
        topic->setRichTextElement(storage.convertToXMLElement());
        // The storage is local and about to be destroyed, so its observing is ended first.
        storage.stopObserving();
    }
}

// ---- Colour routing --------------------------------------------------------------------------------

std::optional<VLThemedColor> VLTextInspector::themedColor() const
{
    // The first active well in this order decides, and its answer is final: if it holds no colour
    // the result is none, and the wells after it are not asked.
    for (VLThemedColorwell *well :
         {m_textColorWell, m_underlineColorWell, m_strikethroughColorWell, m_backgroundColorWell}) {
        if (well && well->isActive())
            return well->themedColor();
    }
    return std::nullopt;
}

QVariant VLTextInspector::themedColorVariant() const
{
    // An invalid variant stands for no colour.
    const auto color = themedColor();
    return color ? QVariant::fromValue(*color) : QVariant();
}

// For this one selector the answer changes with the moment: yes only while the text, underline or
// strikethrough well is active. The three must match those setAutomaticThemedColor serves; the
// background well is in neither list, so on its own it gives no. Other selectors are looked up
// among the object's methods.
bool VLTextInspector::respondsToSelector(const QString &selector) const
{
    if (selector != QLatin1String("setAutomaticThemedColor"))
        return VLColorWell::targetHasMethod(this, selector);
    for (VLThemedColorwell *well : {m_textColorWell, m_underlineColorWell, m_strikethroughColorWell}) {
        if (well && well->isActive())
            return true;
    }
    return false;
}

// Sends the automatic colour through the same update methods as a picked one, so an automatic
// underline also gives links their blue line back. One well is served, the first active one in
// this order, and without an active well nothing happens.
void VLTextInspector::setAutomaticThemedColor()
{
    const VLThemedColor automatic = VLThemedColor::automaticColor();
    const QVariant value = QVariant::fromValue(automatic);
    if (m_textColorWell && m_textColorWell->isActive())
        updateTextColor(value);
    else if (m_underlineColorWell && m_underlineColorWell->isActive())
        updateUnderline(value);
    else if (m_strikethroughColorWell && m_strikethroughColorWell->isActive())
        updateStrikethrough(value);
}
