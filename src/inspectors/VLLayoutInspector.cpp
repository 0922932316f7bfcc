/*
 * Builds the layout tab and keeps its controls matched to the records in the inherited
 * controller's content. Angle, mode, repel distance and children offset are edited through
 * key-path bindings, while the three buttons walk the content and act on the records themselves.
 * The widget pointers stay null until loadInterface() has run, so updateUI() and the angle
 * observer's callback both test the angle control first. refresh() aims the observer at the new
 * content and then works out again which controls are enabled.
 */
#include "inspectors/VLLayoutInspector.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLEditedObjectsObserver.h"
#include "inspectors/VLLayoutAngleControl.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLDLayoutStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const QString kLayoutTabAngleKey = QStringLiteral("calculatedLayoutAngle_lastValue_gen");
const QString kLayoutTabModeKey = QStringLiteral("layoutMode_unique_gen");
const QString kLayoutTabRepelKey = QStringLiteral("repelDistance_unique_gen");
const QString kLayoutTabOffsetKey = QStringLiteral("childrenOffset_unique_gen");
// A path that starts at the record itself, used for observing. The four keys above are bare and go
// to filteredKeyPath() or to the inherited makers of sliders and number fields.
const QString kLayoutTabOwnAnglePath = QStringLiteral("childrenLayoutStyle.layoutAngle");

// Gives null for an empty pointer and for an object of another class alike, so callers test the
// result before using it.
VLDTopicMapView *layoutTabRecord(const std::shared_ptr<VLObject> &object)
{
    return qobject_cast<VLDTopicMapView *>(object.get());
}

} // namespace

// The observer exists before the widgets do, so its callback has to cope with a missing angle
// control. As the last declared member it is also destroyed first, while the pointer its callback
// reads is still there.
VLLayoutInspector::VLLayoutInspector(const QVariantMap &description)
    : VLInspector(description),
      m_observedAngles(std::make_unique<VLEditedObjectsObserver>(kLayoutTabOwnAnglePath, [this] {
          if (m_layoutAngleControl)
              m_layoutAngleControl->reread();
      }))
{
}

// Defined here and not in the header because the unique_ptr needs the complete observer type to
// delete it, and the header only declares that class.
VLLayoutInspector::~VLLayoutInspector() = default;

void VLLayoutInspector::refresh()
{
    m_observedAngles->observe(boundInspectedObjectsController()->content());
    updateUI();
}

QWidget *VLLayoutInspector::loadInterface()
{
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);

    auto *top = new QHBoxLayout;
    m_layoutAngleControl = new VLLayoutAngleControl(view);
    m_layoutAngleControl->setObjectName(QStringLiteral("layoutAngleControl"));
    m_layoutAngleControl->setFixedSize(100, 100);
    m_layoutAngleControl->bindLayoutAngle(controller, filteredKeyPath(kLayoutTabAngleKey));
    // Asked anew at each call, so it follows the controller's current content. With several topics
    // selected the last one decides: of three records, only the third one's own angle counts, and
    // a null angle or a missing layout style means it has none.
    m_layoutAngleControl->setKnobShowsOwnAngle([controller] {
        const auto &content = controller->content();
        const VLDTopicMapView *record = content.isEmpty() ? nullptr : layoutTabRecord(content.last());
        const auto own = record ? record->childrenLayoutStyle() : nullptr;
        return own && !own->layoutAngle().isNull();
    });
    top->addWidget(m_layoutAngleControl);

    m_layoutModeMatrix = new VLButtonMatrix(view);
    m_layoutModeMatrix->setObjectName(QStringLiteral("layoutModeMatrix"));
    m_layoutModeMatrix->addCell(new QRadioButton(VLLocalizedString("Linear")), 0, 0, 0);
    m_layoutModeMatrix->addCell(new QRadioButton(VLLocalizedString("Radial")), 1, 1, 0);
    m_layoutModeMatrix->bindSelectedTag(controller, filteredKeyPath(kLayoutTabModeKey));
    top->addWidget(m_layoutModeMatrix);
    top->addStretch();
    layout->addLayout(top);

    auto *grid = new QGridLayout;
    // Makes one row in which slider and number field share a key and a range, so both edit the
    // same value. The references fill in the member pointers: row 1 gives a slider from 0 to 200
    // named childrenOffsetSlider and a field named childrenOffsetTextField.
    const auto addPair = [&](int row, const char *title, const QString &key, int maximum, const QString &name,
                             QSlider *&slider, VLNumberField *&field) {
        slider = makeSlider(key, 0, maximum, view);
        field = makeNumberField(key, 0.0, double(maximum), 0, view);
        slider->setObjectName(name + QStringLiteral("Slider"));
        field->setObjectName(name + QStringLiteral("TextField"));
        grid->addWidget(new QLabel(VLLocalizedString(title), view), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(field, row, 2);
    };
    addPair(0, "Repel Distance:", kLayoutTabRepelKey, 100, QStringLiteral("repelDistance"), m_repelDistanceSlider,
            m_repelDistanceTextField);
    addPair(1, "Children Offset:", kLayoutTabOffsetKey, 200, QStringLiteral("childrenOffset"), m_childrenOffsetSlider,
            m_childrenOffsetTextField);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    m_resetTopicLocationButton = new QPushButton(VLLocalizedString("Reset Location"), view);
    m_resetTopicLocationButton->setObjectName(QStringLiteral("resetTopicLocationButton"));
    connect(m_resetTopicLocationButton, &QPushButton::clicked, this, [this] { resetTopicLocation(); });
    m_arrangeSubTopicsButton = new QPushButton(VLLocalizedString("Arrange Subtopics"), view);
    m_arrangeSubTopicsButton->setObjectName(QStringLiteral("arrangeSubTopicsButton"));
    connect(m_arrangeSubTopicsButton, &QPushButton::clicked, this, [this] { arrangeSubTopics(); });
    m_defaultLayoutButton = makeResetButton([this] { revertToDefaultLayout(); }, view);
    m_defaultLayoutButton->setObjectName(QStringLiteral("defaultLayoutButton"));
    // Two rows, so the tab is no wider than the group's other tabs.
    buttons->addWidget(m_resetTopicLocationButton);
    buttons->addWidget(m_arrangeSubTopicsButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *revert = new QHBoxLayout;
    revert->addStretch();
    revert->addWidget(m_defaultLayoutButton);
    layout->addLayout(revert);
    layout->addStretch();
    // Has to follow the creation of the last control: once the angle control exists, updateUI()
    // uses the others without testing them.
    updateUI();
    return view;
}

// A boundary gets no edited object in this tab. An object that is not a topic node at all makes
// the cast null and goes on to the base class like an ordinary topic.
std::shared_ptr<VLObject> VLLayoutInspector::editedObjectFor(VLObject *inspected) const
{
    const auto *node = qobject_cast<VLDTopicNode *>(inspected);
    if (node && node->isBoundary())
        return nullptr;
    return VLInspector::editedObjectFor(inspected);
}

// A control listed here must be created in loadInterface(), because updateUI() calls setEnabled()
// on each entry without a null test.
QList<QWidget *> VLLayoutInspector::allControls() const
{
    return {m_layoutAngleControl,       m_defaultLayoutButton,    m_layoutModeMatrix,
            m_resetTopicLocationButton, m_arrangeSubTopicsButton, m_repelDistanceSlider,
            m_childrenOffsetSlider,     m_repelDistanceTextField, m_childrenOffsetTextField};
}

// Works from the general to the particular, each step overriding the one before: everything
// follows whether there is content, then a lone central topic loses its reset button, then a theme
// editor disables the lot. Changing the order would let the first loop enable controls again.
void VLLayoutInspector::updateUI()
{
    if (!m_layoutAngleControl)
        return;
    const QList<std::shared_ptr<VLObject>> &content = boundInspectedObjectsController()->content();
    for (QWidget *control : allControls())
        control->setEnabled(!content.isEmpty());
    // Applies to a single record only. With the central topic and one other selected, the size is
    // 2 and the reset button stays enabled.
    if (content.size() == 1) {
        const VLDTopicMapView *record = layoutTabRecord(content.first());
        const auto node = record ? record->topicNode() : nullptr;
        const auto map = node ? node->map() : nullptr;
        if (map && map->rootTopicNode() == node)
            m_resetTopicLocationButton->setEnabled(false);
    }
    // Nothing of a theme editor's topics is laid out by hand.
    for (const auto &object : content) {
        const VLDTopicMapView *record = layoutTabRecord(object);
        const VLPersistentDocument *document = record ? record->persistentDocument() : nullptr;
        // One record from a theme editor is enough to disable the whole tab, so the search can
        // stop there.
        if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType) {
            for (QWidget *control : allControls())
                control->setEnabled(false);
            break;
        }
    }
    // Setting an enabled state that is already in force does not repaint a widget, so the repaint
    // is requested explicitly for a new selection.
    m_layoutAngleControl->update();
}

void VLLayoutInspector::revertToDefaultLayout()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
        const VLDTopicMapView *record = layoutTabRecord(object);
        const auto own = record ? record->childrenLayoutStyle() : nullptr;
        if (!own)
            continue;
        // Null variants and the empty mode string stand for "no own value".
        own->setLayoutAngle(QVariant());
        own->setLayoutMode(QString());
        own->setRepelDistance(QVariant());
        own->setChildrenOffset(QVariant());
    }
    // Both calls wait for the end of the loop, so the tab is brought up to date once, with the
    // records in their final state.
    setContentAgain();
    updateUI();
}

void VLLayoutInspector::resetTopicLocation()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
        VLDTopicMapView *record = layoutTabRecord(object);
        if (!record)
            continue;
        // The moved flag is cleared to null, whereas the offsets become an explicit zero of type
        // float.
        record->setHasBeenMoved(QVariant());
        record->setXOffset(QVariant(float(0)));
        record->setYOffset(QVariant(float(0)));
        // Posted for each record after its three writes, so that an observer laying out the topic
        // again finds the final values.
        VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification,
                                                                   record->topicNode().get());
    }
}

// Only starts the work: the record itself descends through its subtopics.
void VLLayoutInspector::arrangeSubTopics()
{
    for (const auto &object : boundInspectedObjectsController()->content()) {
        if (VLDTopicMapView *record = layoutTabRecord(object))
            record->resetChildrenManualLocationRecursively();
    }
}
