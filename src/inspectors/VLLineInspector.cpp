/*
 * Builds the line tab and turns its edits into changes of the topics' view records. Check boxes,
 * pop-ups and number fields are bound to keys under the controller's filteredContentData. The
 * colour well stands apart: inspectObjects() fills it by hand with the drawn outline colour, and a
 * chosen colour returns through the action updateStrokeColor. That action works on the
 * controller's selected objects, whereas flipping and reverting work on its content;
 * inspectObjects() sets both to the same list.
 */
#include "inspectors/VLLineInspector.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLLinePopups.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "styles/VLDLineStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Puts the controller's prefix before a record key: "lineCap_unique_gen" becomes
// "filteredContentData.lineCap_unique_gen".
QString lineKeyPath(const char *key)
{
    return QStringLiteral("filteredContentData.") + QLatin1String(key);
}

// False for a null object, for one that is not a view record and for a record without a node, so
// callers may pass any pointer they hold. True proves that the object is a VLDTopicMapView, which
// flipTerminators() relies on for its static_cast.
bool isLinkLineRecord(const VLObject *object)
{
    const auto *record = qobject_cast<const VLDTopicMapView *>(object);
    const auto node = record ? record->topicNode() : nullptr;
    return node && node->isLinkLine();
}

// Set first, so that the colour shown next always takes (a well ignores a
// colour equal to the one it holds).
const VLThemedColor &lineWellPlaceholder()
{
    static const VLThemedColor placeholder = *VLThemedColor::themedColorForColor(QColor(0x11, 0x11, 0x11, 0x11));
    return placeholder;
}

} // namespace

VLLineInspector::VLLineInspector(const QVariantMap &description) : VLInspector(description) {}

VLLineInspector::~VLLineInspector() = default;

QWidget *VLLineInspector::loadInterface()
{
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *form = new QFormLayout;

    auto *drawsStroke = new QCheckBox(VLLocalizedString("Line"), view);
    drawsStroke->setObjectName(QStringLiteral("drawsStrokeCheckbox"));
    VLBinding::bind(drawsStroke, QStringLiteral("value"), controller, lineKeyPath("drawsStroke_tsBoolean_gen"));
    layout->addWidget(drawsStroke);

    auto *colorAndWidth = new QHBoxLayout;
    m_lineColorWell = new VLThemedColorwell(view);
    m_lineColorWell->setObjectName(QStringLiteral("lineColorWell"));
    m_lineColorWell->setTarget(this);
    // The action names the invokable method updateStrokeColor() as a string, so the compiler does
    // not notice when the method is renamed; both must change together.
    m_lineColorWell->setAction(QStringLiteral("updateStrokeColor:"));
    colorAndWidth->addWidget(m_lineColorWell);
    m_strokeWidthField = makeNumberField(QStringLiteral("strokeWidth_unique_gen"), 0.0, 10.0, 1, view);
    m_strokeWidthField->setObjectName(QStringLiteral("strokeWidthField"));
    // The field was already made with this key; the binding here names a value transformer, so
    // that the width passes through it on its way between record and field.
    VLBindingOptions thickness;
    thickness.valueTransformerName = QStringLiteral("VLLineThicknessValueTransformer");
    VLBinding::bind(m_strokeWidthField, QStringLiteral("value"), controller, lineKeyPath("strokeWidth_unique_gen"),
                    thickness);
    colorAndWidth->addWidget(m_strokeWidthField);
    colorAndWidth->addStretch();
    form->addRow(VLLocalizedString("Color:"), colorAndWidth);

    m_lineDashPopup = new VLLineDashPopupButton(view);
    m_lineDashPopup->setObjectName(QStringLiteral("lineDashPopup"));
    m_lineDashPopup->setFixedSize(110, 22);
    // The items have to exist before the binding below, so that the tag it brings finds an entry
    // to select.
    m_lineDashPopup->buildItems();
    VLBinding::bind(m_lineDashPopup, QStringLiteral("selectedTag"), controller, lineKeyPath("lineDash_unique_gen"));
    form->addRow(VLLocalizedString("Dash:"), m_lineDashPopup);

    // Cap and join: three items each, the index being the style.
    const auto picturePopUp = [&](const char *name, const char *key, QImage (*picture)(int),
                                  const char *const titles[3]) {
        auto *popUp = new QComboBox(view);
        popUp->setObjectName(QString::fromLatin1(name));
        popUp->setIconSize(QSize(25, 12));
        // The style number is the item's index and its data as well, and it also picks picture and
        // title, so the four agree: style 1 has the second title, the picture for 1 and the tag 1.
        for (int style = 0; style < 3; ++style)
            popUp->addItem(QIcon(QPixmap::fromImage(picture(style))), VLLocalizedString(titles[style]), style);
        VLBinding::bind(popUp, QStringLiteral("selectedTag"), controller, lineKeyPath(key));
        return popUp;
    };
    // The order of both title lists must match the cap and join tables in VLLinePictures, since
    // the same number indexes title and picture: cap 2 is "Square" and is drawn with a square cap.
    static const char *const capTitles[3] = {"Butt", "Round", "Square"};
    static const char *const joinTitles[3] = {"Miter", "Round", "Bevel"};
    m_lineCapPopup = picturePopUp("lineCapPopup", "lineCap_unique_gen", &VLLinePictures::capPicture, capTitles);
    m_lineJoinPopup = picturePopUp("lineJoinPopup", "lineJoin_unique_gen", &VLLinePictures::joinPicture, joinTitles);
    auto *capJoin = new QHBoxLayout;
    capJoin->addWidget(m_lineCapPopup);
    capJoin->addWidget(m_lineJoinPopup);
    form->addRow(VLLocalizedString("Ends:"), capJoin);
    layout->addLayout(form);

    // The terminators of link lines.
    auto *terminators = new QGroupBox(VLLocalizedString("Line Ends"), view);
    terminators->setObjectName(QStringLiteral("lineExtraInfoTabView"));
    auto *terminatorForm = new QFormLayout(terminators);
    // Start and end rows differ only in their keys, their texts and the side on which the pop-up
    // draws its samples. Only the pop-up is returned; the scale field beside it, limited to 0.1 to
    // 10, is reached through its binding alone.
    const auto terminatorRow = [&](bool atStart, const char *name, const char *key, const char *scaleKey,
                                   const char *title) {
        auto *popUp = new VLLineTerminatorPopupButton(terminators);
        popUp->setObjectName(QString::fromLatin1(name));
        popUp->setFixedSize(110, 22);
        popUp->setTerminatorAtStart(atStart);
        popUp->buildItems();
        VLBinding::bind(popUp, QStringLiteral("selectedTag"), controller, lineKeyPath(key));
        auto *row = new QHBoxLayout;
        row->addWidget(popUp);
        row->addWidget(makeNumberField(QString::fromLatin1(scaleKey), 0.1, 10.0, 1, terminators));
        terminatorForm->addRow(VLLocalizedString(title), row);
        return popUp;
    };
    m_lineStartTerminatorPopup = terminatorRow(true, "lineStartTerminatorPopup", "lineStartTerminator_unique_gen",
                                               "lineStartTerminatorScale_unique_gen", "Start:");
    m_lineEndTerminatorPopup = terminatorRow(false, "lineEndTerminatorPopup", "lineEndTerminator_unique_gen",
                                             "lineEndTerminatorScale_unique_gen", "End:");
    auto *flip = new QPushButton(VLLocalizedString("Flip"), terminators);
    flip->setObjectName(QStringLiteral("flipTerminatorsButton"));
    connect(flip, &QPushButton::clicked, this, &VLLineInspector::flipTerminators);
    terminatorForm->addRow(QString(), flip);
    // Bound on the group box because Qt hands a disabled state down to child widgets: pop-ups,
    // scale fields and the flip button are all switched by this one value.
    VLBinding::bind(terminators, QStringLiteral("enabled"), controller, lineKeyPath("canUseTerminators_boolean_gen"));
    layout->addWidget(terminators);

    auto *inherit = new QCheckBox(VLLocalizedString("Children inherit line"), view);
    inherit->setObjectName(QStringLiteral("childrenInheritCheckbox"));
    VLBinding::bind(inherit, QStringLiteral("value"), controller,
                    lineKeyPath("childrenInheritStrokeValues_tsBoolean_gen"));
    layout->addWidget(inherit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeResetButton([this] { revertToDefaultLine(); }, view));
    layout->addLayout(buttons);
    layout->addStretch();
    return view;
}

// The edited object is the node's view record. Unlike the layout tab, this one does not turn
// boundaries away; an object that is not a topic node gives null and is dropped by
// inspectObjects().
std::shared_ptr<VLObject> VLLineInspector::editedObjectFor(VLObject *inspected) const
{
    auto *node = qobject_cast<VLDTopicNode *>(inspected);
    return node ? node->view() : nullptr;
}

// Makes the records of the given objects the controller's content and then sets the colour well.
// It can be called before the interface is loaded; the well is then left out and only the
// controller is updated.
void VLLineInspector::inspectObjects(const QList<std::shared_ptr<VLObject>> &objects)
{
    // Keeps the order of the selection, which matters because the last record decides the colour
    // shown.
    QList<std::shared_ptr<VLObject>> edited;
    for (const auto &object : objects) {
        if (auto record = object ? editedObjectFor(object.get()) : nullptr)
            edited << record;
    }
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    // True only for an active well whose records really change. The lists are compared pointer by
    // pointer, so the same records in the same order leave the well active throughout. Otherwise
    // it is switched off before the exchange and on again once it holds the new colour.
    const bool reactivate = m_lineColorWell && edited != controller->content() && m_lineColorWell->isActive();
    if (reactivate)
        m_lineColorWell->deactivate();
    // Comes before the new content, so that a value still being typed goes to the records it was
    // typed for.
    controller->commitEditing();
    controller->setContent(edited);
    // The whole content counts as selected, because themedColor() and updateStrokeColor() read the
    // selection and not the content.
    controller->setSelectedObjects(edited);
    if (m_lineColorWell) {
        // The colour the outline is really drawn with.
        std::optional<VLThemedColor> shown;
        // With nothing to edit, or with a node that has no view model in the selected canvas, no
        // colour is found and the well falls back on black.
        if (!edited.isEmpty()) {
            // The cast is unchecked and depends on editedObjectFor() handing out topic view
            // records; an override returning another class would break it.
            const auto node = static_cast<VLDTopicMapView *>(edited.last().get())->topicNode();
            if (VLMTopicNodeViewModel *viewModel = viewModelInSelectedCanvas(node.get()))
                shown = viewModel->themedOutlineColor();
        }
        m_lineColorWell->setThemedColor(lineWellPlaceholder(), true);
        m_lineColorWell->setThemedColor(shown.value_or(*VLThemedColor::themedColorForColor(Qt::black)), true);
        if (reactivate)
            m_lineColorWell->activate(true);
    }
}

// Asks the last selected record for its stroke colour. This is not necessarily the colour in the
// well, which inspectObjects() takes from the canvas.
std::optional<VLThemedColor> VLLineInspector::themedColor() const
{
    const auto &selected = boundInspectedObjectsController()->selectedObjects();
    const auto *record = selected.isEmpty() ? nullptr : qobject_cast<VLDTopicMapView *>(selected.last().get());
    return record ? record->strokeColor() : std::nullopt;
}

// An invalid variant stands for "no colour", as a property cannot carry an empty optional
// directly.
QVariant VLLineInspector::themedColorVariant() const
{
    const auto color = themedColor();
    return color ? QVariant::fromValue(*color) : QVariant();
}

// Takes the colour out of the sender and gives it to each selected record. If Automatic is chosen
// for a topic and a link line together, the link line stores Automatic while the topic's own
// colour is removed.
void VLLineInspector::updateStrokeColor(const QVariant &sender)
{
    const std::optional<VLThemedColor> color = VLThemedColorView::themedColorOfSender(sender);
    if (!color) {
        // This call has to leave the method by throwing, because the loop below dereferences the
        // colour without another test.
        VLException::raise(QStringLiteral("Invalid new color in stroke color setting"),
                           QStringLiteral("The line inspector can not set the new color to an object of type %1")
                               .arg(QString::fromLatin1(sender.typeName())));
    }
    for (const auto &object : boundInspectedObjectsController()->selectedObjects()) {
        auto *record = qobject_cast<VLDTopicMapView *>(object.get());
        if (!record)
            continue;
        // Only a link line keeps the Automatic colour; a topic falls back on
        // its inherited one.
        if (color->isAutomatic() && !isLinkLineRecord(record))
            record->setStrokeColor(std::nullopt);
        else
            record->setStrokeColor(color);
    }
}

// One link line among many topics is enough, since updateStrokeColor() treats each record by its
// kind. Empty content gives false.
bool VLLineInspector::canSetAutomaticColorForSelection() const
{
    const auto &content = boundInspectedObjectsController()->content();
    return std::any_of(content.begin(), content.end(),
                       [](const auto &object) { return isLinkLineRecord(object.get()); });
}

void VLLineInspector::flipTerminators()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
        if (!isLinkLineRecord(object.get()))
            continue;
        auto *record = static_cast<VLDTopicMapView *>(object.get());
        // All four values are read before the first write, as each setter overwrites one that is
        // still needed. Start 3 at scale 1 and end 0 at scale 2 become start 0 at scale 2 and end
        // 3 at scale 1.
        const int start = record->lineStartTerminator(), end = record->lineEndTerminator();
        const double startScale = record->lineStartTerminatorScale(), endScale = record->lineEndTerminatorScale();
        record->setLineStartTerminator(end);
        record->setLineStartTerminatorScale(endScale);
        record->setLineEndTerminator(start);
        record->setLineEndTerminatorScale(startScale);
    }
}

void VLLineInspector::revertToDefaultLine()
{
    // The children-inherit flag is left out of this list on purpose of order: it is cleared
    // separately, after the children have been repainted.
    static const QStringList keys{QStringLiteral("drawsStroke"),
                                  QStringLiteral("lineCap"),
                                  QStringLiteral("lineDash"),
                                  QStringLiteral("lineEndTerminator"),
                                  QStringLiteral("lineEndTerminatorScale"),
                                  QStringLiteral("lineJoin"),
                                  QStringLiteral("lineStartTerminator"),
                                  QStringLiteral("lineStartTerminatorScale"),
                                  QStringLiteral("strokeColor"),
                                  QStringLiteral("strokeWidth")};
    for (const auto &object : boundInspectedObjectsController()->content()) {
        auto *record = qobject_cast<VLDTopicMapView *>(object.get());
        const auto line = record ? record->lineStyle() : nullptr;
        if (!line)
            continue;
        clearOwnValues(line.get(), keys);
        // Runs between the two clearing steps: the record has already lost its own line values,
        // but still holds the flag that says whether its children inherit them.
        repaintInheritingChildren(record, QStringLiteral("lineStyle"), QStringLiteral("lineStyle.drawsStroke"));
        clearOwnValues(line.get(), {QStringLiteral("childrenInheritValues")});
        // The stroke colour is already among the keys cleared above; in a theme editor a null is
        // also written through the record's style property.
        const VLPersistentDocument *document = record->persistentDocument();
        if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
            record->setStyleProperty(QVariant(), QStringLiteral("lineStyle.strokeColor"));
    }
    setContentAgain();
}
