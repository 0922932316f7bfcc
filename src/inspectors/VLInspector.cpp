/*
 * Supplies the common part of inspector tabs: making them by class name, feeding them the
 * selection and building bound controls. Selected objects are mapped by editedObjectFor to the
 * records to edit, which become both content and selection of one array controller. The controls
 * made here bind to key paths of that controller, so they need no knowledge of the records
 * themselves. The static helpers at the end work on a single record or node instead, for looking
 * up its view model, repainting children that inherit from it and clearing its own values.
 */
#include "inspectors/VLInspector.h"

#include "app/VLApplication.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLInspectorImages.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "window/VLMainWindowController.h"

#include "platform/VLLocalizedString.h"

#include <QComboBox>
#include <QHash>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

namespace {

// A static inside the function exists from the first call on, so classes can be registered during
// static initialisation, in whatever order the files are initialised.
QHash<QString, VLInspector::Maker> &inspectorClasses()
{
    static QHash<QString, VLInspector::Maker> classes;
    return classes;
}

} // namespace

// The controller exists from construction on, because the control makers hand its plain pointer to
// their bindings.
VLInspector::VLInspector(const QVariantMap &description)
    : m_description(description), m_controller(std::make_shared<VLSubsetArrayController>())
{
}

VLInspector::~VLInspector()
{
    // The controls and their bindings go before the controller they observe.
    delete m_inspectorContentView.data();
}

// Registering a name a second time replaces the earlier maker.
void VLInspector::registerInspectorClass(const QString &className, Maker maker)
{
    inspectorClasses().insert(className, std::move(maker));
}

bool VLInspector::isInspectorClassRegistered(const QString &className)
{
    return inspectorClasses().contains(className);
}

std::unique_ptr<VLInspector> VLInspector::makeInspector(const QVariantMap &tabDescription)
{
    // A missing or unregistered class name yields an empty maker, and the result is then null;
    // callers have to check for it.
    const Maker maker = inspectorClasses().value(tabDescription.value(QStringLiteral("class")).toString());
    return maker ? maker(tabDescription) : nullptr;
}

QString VLInspector::identifier() const
{
    return m_description.value(QStringLiteral("identifier")).toString();
}

QString VLInspector::inspectorClassName() const
{
    return m_description.value(QStringLiteral("class")).toString();
}

// The interface is loaded on the first request. If loading gives null, the next call tries again.
QWidget *VLInspector::inspectorView()
{
    if (!m_inspectorContentView) {
        m_inspectorContentView = loadInterface();
        if (m_inspectorContentView)
            m_inspectorContentView->setObjectName(inspectorClassName());
    }
    return m_inspectorContentView;
}

bool VLInspector::inspectedObjectsPredicate(const VLObject *) const
{
    return true;
}

// Only topic nodes that are not link lines have a record to edit here, namely their view. Null for
// anything else makes inspectObjects leave the object out.
std::shared_ptr<VLObject> VLInspector::editedObjectFor(VLObject *inspected) const
{
    auto *node = qobject_cast<VLDTopicNode *>(inspected);
    if (!node || node->isLinkLine())
        return nullptr;
    return node->view();
}

// Objects that are null or have no record are dropped, so the content can be shorter than the
// selection or empty.
void VLInspector::inspectObjects(const QList<std::shared_ptr<VLObject>> &objects)
{
    QList<std::shared_ptr<VLObject>> edited;
    edited.reserve(objects.size());
    for (const auto &object : objects) {
        if (auto made = object ? editedObjectFor(object.get()) : nullptr)
            edited << made;
    }
    // Has to come before the new content is set, so that a pending entry goes to the records it
    // was typed for and not to the newly selected ones.
    m_controller->commitEditing();
    m_controller->setContent(edited);
    m_controller->setSelectedObjects(edited);
    refresh();
}

// Sets the same records once more. The list is copied first, since it is handed back to the
// controller it came from; pending entries are committed before that, as in inspectObjects.
void VLInspector::setContentAgain()
{
    const QList<std::shared_ptr<VLObject>> content = m_controller->content();
    m_controller->commitEditing();
    m_controller->setContent(content);
    m_controller->setSelectedObjects(content);
}

// Returns whether the entry can be taken. Text that is no number is refused and left as typed. A
// number out of range is replaced by the nearer limit and accepted: with a maximum of 100, an
// entry of 150 becomes 100. A limit that is not set does not restrict.
bool VLInspector::controlTextShouldEndEditing(VLNumberField *control)
{
    const QString text = control->text();
    if (text.trimmed().isEmpty()) {
        // An empty entry is never committed: the bound value shows again.
        if (VLBinding *binding = VLBinding::infoForBinding(control, QStringLiteral("value"))) {
            const QVariant value = binding->displayValue();
            if (value.isValid() && !value.isNull() && value.canConvert<double>())
                control->setText(control->stringForNumber(value.toDouble()));
        }
        return false;
    }
    const std::optional<double> number = control->numberFromString(text);
    if (!number)
        return false;
    if (control->minimum() && *number < *control->minimum())
        control->setText(control->stringForNumber(*control->minimum()));
    else if (control->maximum() && *number > *control->maximum())
        control->setText(control->stringForNumber(*control->maximum()));
    return true;
}

// Makes "filteredContentData.width" from "width", for example; the control makers below all bind
// through this path.
QString VLInspector::filteredKeyPath(const QString &filteredKey)
{
    return QStringLiteral("filteredContentData.") + filteredKey;
}

VLNumberField *VLInspector::makeNumberField(const QString &filteredKey, std::optional<double> minimum,
                                            std::optional<double> maximum, int decimals, QWidget *parent)
{
    auto *field = new VLNumberField(parent);
    // Range, decimals and delegate are set before the binding is made, so that a value it shows
    // meets a finished field. As delegate, the inspector must outlive the field.
    field->setMinimum(minimum);
    field->setMaximum(maximum);
    field->setDecimals(decimals);
    field->setDelegate(this);
    field->setMaximumWidth(60);
    field->setAlignment(Qt::AlignRight);
    VLBinding::bind(field, QStringLiteral("value"), m_controller.get(), filteredKeyPath(filteredKey));
    return field;
}

void VLInspector::fillPopUp(QComboBox *popUp, const QList<PopUpItem> &items)
{
    // Cleared first, so the menu can be filled again without doubling its items. The tag is stored
    // as item data, independent of the row, so reordering items does not change their tags.
    popUp->clear();
    for (const PopUpItem &item : items)
        popUp->addItem(VLInspectorImages::imageNamed(QString::fromLatin1(item.image)), VLLocalizedString(item.title),
                       item.tag);
}

QComboBox *VLInspector::makeTagPopUp(const QString &objectName, const QList<PopUpItem> &items,
                                     const QString &filteredKey, QWidget *parent)
{
    auto *popUp = new QComboBox(parent);
    popUp->setObjectName(objectName);
    popUp->setIconSize(QSize(36, 24));
    // Filled before binding, because a tag can only be selected once its item exists.
    fillPopUp(popUp, items);
    VLBinding::bind(popUp, QStringLiteral("selectedTag"), m_controller.get(), filteredKeyPath(filteredKey));
    return popUp;
}

QPushButton *VLInspector::makeResetButton(std::function<void()> revert, QWidget *parent)
{
    auto *button = new QPushButton(VLLocalizedString("Reset to Default"), parent);
    button->setObjectName(QStringLiteral("resetToDefaultButton"));
    // The inspector is the connection's context, so the connection ends with it. The function must
    // not be empty: calling an empty std::function throws.
    connect(button, &QPushButton::clicked, this, [revert = std::move(revert)] { revert(); });
    return button;
}

QSlider *VLInspector::makeSlider(const QString &filteredKey, int minimum, int maximum, QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    // The range comes before the binding because QSlider clamps its value: with the default
    // maximum of 99, a bound value of 150 would be cut to 99.
    slider->setRange(minimum, maximum);
    VLBinding::bind(slider, QStringLiteral("value"), m_controller.get(), filteredKeyPath(filteredKey));
    return slider;
}

VLMTopicNodeViewModel *VLInspector::viewModelInSelectedCanvas(const VLDTopicNode *node)
{
    // Each step down to the canvas is taken only if the one before gave something, so a null node,
    // no open document or a window of another kind ends in null. Callers must be ready for that.
    VLApplication *application = node ? VLApplication::sharedApplication() : nullptr;
    VLPersistentDocument *document = application ? application->currentDocument() : nullptr;
    auto *window = document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
    VLCanvasViewController *controller = window ? window->selectedMapViewController() : nullptr;
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    // While a large map is still bound in slices its view models must not be
    // asked for their colours ahead of the binding: the record's own values
    // stand in until then.
    if (!canvas || canvas->isBindingMap())
        return nullptr;
    VLVMapVisualController *visuals = canvas->mapVisualController();
    return visuals ? visuals->getTopicNodeViewModelForTopicNode(node) : nullptr;
}

void VLInspector::repaintInheritingChildren(const VLDTopicMapView *record, const QString &group, const QString &keyPath)
{
    const auto node = record ? record->topicNode() : nullptr;
    if (!node)
        return;
    const QString inherit = QStringLiteral("childrenInheritValues");
    // A record without a view or without a sub-style for the group counts as not handing down.
    const auto handsDown = [&](const VLDTopicMapView *view) {
        const auto sub = view ? view->subStyleForKey(group) : nullptr;
        return sub && sub->valueForKey(inherit).toBool();
    };
    bool passesOn = handsDown(record);
    // One record handing down is enough, be it this one or an ancestor: if its own flag is off but
    // its grandparent's is on, the children are still updated. The search stops at the first
    // match.
    for (const auto &ancestor : node->parentHierarchy()) {
        if (passesOn)
            break;
        passesOn = handsDown(ancestor->view().get());
    }
    if (!passesOn)
        return;
    for (const auto &child : node->children()) {
        // Children of another node type are skipped together with the branches below them.
        if (child->topicNodeType() == node->topicNodeType())
            child->recursivelyTriggerUpdateForStyleSetting(keyPath);
    }
}

void VLInspector::clearOwnValues(VLObject *record, const QStringList &keys)
{
    if (!record)
        return;
    for (const QString &key : keys) {
        const QVariant value = record->valueForKey(key);
        // An empty string counts as not held, whereas 0 and false are real values and get cleared.
        // Keys that hold nothing are not written, which spares the record needless changes.
        const bool held =
            value.isValid() && !value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty());
        if (held)
            record->setValueForKey(QVariant(), key);
    }
}
