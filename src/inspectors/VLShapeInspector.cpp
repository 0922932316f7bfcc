/*
 * Builds the shape tab and keeps its controls in step with the shape styles of the edited records.
 * Shape type, the two amounts and the inherit box work through keys of the inspected objects'
 * controller. The corners of the Custom shape are handled by hand: customCornerStyleSettingChanged
 * reads the stored list, applies the control that changed, writes the list back and shows the
 * result. It is also called with no sender after a new selection, an observed change or a reset,
 * to show the stored state. Most methods do nothing to the controls until loadInterface has made
 * them.
 */
#include "inspectors/VLShapeInspector.h"

#include "inspectors/VLBinding.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLEditedObjectsObserver.h"
#include "inspectors/VLInspectorValueTransformers.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLTopicShapeCells.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLStyleTypedKeyPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

VL_LOGGER(VLShapeInspector)

namespace {

const QString kShapeTabShapeTypeKey = QStringLiteral("shapeType_unique_gen");
const QString kShapeTabCornersKey = QStringLiteral("cornerStyles_lastValue_gen");
const QString kShapeTabCornerAmountKey = QStringLiteral("shapeCornerAmount_unique_gen");
const QString kShapeTabCloudKey = QStringLiteral("cloudSeedIndex_unique_gen");
const QString kShapeTabInheritKey = QStringLiteral("childrenInheritShapeValues_tsBoolean_gen");
// The position is the tag stored as item data in the pop-up, and the text is the name passed to
// VLCornerStyle. Only the pop-up titles are localized, so both the order and the spelling matter.
const QStringList kShapeTabCornerNames{QStringLiteral("Square"), QStringLiteral("Rounded"), QStringLiteral("Chamfered"),
                                       QStringLiteral("AngledLeft"), QStringLiteral("AngledRight")};
// The Custom shape sits at row 2, column 3 of the matrix; the tab shows it
// but does not offer it.
constexpr int kShapeTabCustomShape = 12;
// The lowest amount a typed entry can give, and the amount of the Square corners put in for a
// missing list.
constexpr double kShapeTabLeastCornerAmount = 5;

QString shapeTabPath(const QString &key)
{
    return QStringLiteral("filteredContentData.") + key;
}

// The corner amount field: tells the tab when an edit ends (Return, or the
// field losing the keyboard) with a number the formatter accepted.
class VLShapeCornerAmountField : public VLNumberField
{
public:
    using VLNumberField::VLNumberField;
    std::function<void()> committed;
    std::function<void()> refused;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The base class decides which key ends an edit. Comparing the state before and after
        // tells that it has, and an ordinary digit leaves the edit open and reports nothing.
        const bool wasEditing = isEditing();
        VLNumberField::keyPressEvent(event);
        if (wasEditing && !isEditing() && committed)
            committed();
    }
    // Ends the edit itself before the base class sees the event, because only the result of
    // endEditing tells accepted from refused. A refused entry is cancelled first, so that no edit
    // is open when the callback runs. Losing the focus without an open edit reports nothing.
    void focusOutEvent(QFocusEvent *event) override
    {
        const bool wasEditing = isEditing();
        const bool accepted = wasEditing && endEditing();
        if (wasEditing && !accepted)
            cancelEditing();
        VLNumberField::focusOutEvent(event);
        // A refused entry gives way to the stored amount.
        if (wasEditing && (accepted ? committed : refused))
            (accepted ? committed : refused)();
    }
};

} // namespace

// The observer's callback passes no sender, so a change from elsewhere refreshes the corner
// controls and is not taken for an edit made in them.
VLShapeInspector::VLShapeInspector(const QVariantMap &description)
    : VLInspector(description),
      m_observingStyles(std::make_unique<VLEditedObjectsObserver>(
          VLStyleTypedKeyPaths::observedKeyPathForTypedKey(QStringLiteral("shapeType")),
          [this] { customCornerStyleSettingChanged(nullptr); }))
{
    if (auto *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &VLShapeInspector::appTerminating);
}

VLShapeInspector::~VLShapeInspector() = default;

QString VLShapeInspector::styleNameForTag(int tag)
{
    // An unknown tag is logged and treated as Square, so callers always get a usable name.
    if (tag < 0 || tag >= kShapeTabCornerNames.size()) {
        VLLogError(QStringLiteral("Unknown tag in styleNameForTag: %1").arg(tag));
        return kShapeTabCornerNames.first();
    }
    return kShapeTabCornerNames.at(tag);
}

int VLShapeInspector::tagForStyleName(const QString &name)
{
    // The reverse of styleNameForTag, with the same fallback: an unknown name is logged and gives
    // 0, the tag of Square.
    const int tag = int(kShapeTabCornerNames.indexOf(name));
    if (tag < 0) {
        VLLogError(QStringLiteral("Unknown style name in tagForStyleName: %1").arg(name));
        return 0;
    }
    return tag;
}

VLTopicShapeButtonCell *VLShapeInspector::shapeTypeCell(int shapeType) const
{
    // The cast holds because loadInterface puts only this cell type into the matrix; before that
    // the answer is null.
    return m_shapeTypeMatrix ? static_cast<VLTopicShapeButtonCell *>(m_shapeTypeMatrix->cellWithTag(shapeType))
                             : nullptr;
}

VLTopicShapeSelectorButtonCell *VLShapeInspector::customCornerCell(int corner) const
{
    return m_customCornerMatrix
               ? static_cast<VLTopicShapeSelectorButtonCell *>(m_customCornerMatrix->cellWithTag(corner))
               : nullptr;
}

QWidget *VLShapeInspector::loadInterface()
{
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);

    // The twelve shapes, in code order, three rows of four.
    m_shapeTypeMatrix = new VLButtonMatrix(view);
    m_shapeTypeMatrix->setObjectName(QStringLiteral("shapeTypeMatrix"));
    // Zero-based, four to a row: type 6 goes to row 1, column 1, and type 12 to row 2, column 3.
    for (int type = 1; type <= 12; ++type) {
        auto *cell = new VLTopicShapeButtonCell(type);
        cell->setToolTip(VLDTopicNodeStyle::stringFromShapeType(type));
        m_shapeTypeMatrix->addCell(cell, type, (type - 1) / 4, (type - 1) % 4);
    }
    m_shapeTypeMatrix->bindSelectedTag(controller, shapeTabPath(kShapeTabShapeTypeKey));
    layout->addWidget(m_shapeTypeMatrix);

    // Corner amount and cloud shape, enabled by the shape type.
    auto *grid = new QGridLayout;
    // Makes a slider and a number field for the same key and range, and lets the shape type enable
    // both and their label through the named transformer. It captures locals by reference, so it
    // must not outlive this method.
    const auto addPair = [&](int row, const char *title, const QString &key, int maximum, const char *transformer,
                             const QString &name) {
        auto *slider = makeSlider(key, 0, maximum, view);
        auto *field = makeNumberField(key, 0.0, double(maximum), 0, view);
        slider->setObjectName(name + QStringLiteral("Slider"));
        field->setObjectName(name + QStringLiteral("TextField"));
        auto *label = new QLabel(VLLocalizedString(title), view);
        grid->addWidget(label, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(field, row, 2);
        VLBindingOptions options;
        options.valueTransformerName = QString::fromLatin1(transformer);
        for (QWidget *control : std::initializer_list<QWidget *>{label, slider, field})
            VLBinding::bind(control, QStringLiteral("enabled"), controller, shapeTabPath(kShapeTabShapeTypeKey),
                            options);
        return slider;
    };
    m_cornerAmountSlider = addPair(0, "Corners:", kShapeTabCornerAmountKey, 50,
                                   "VLTopicShapeCanHaveAmountValueTransformer", QStringLiteral("cornerAmount"));
    m_cloudShapeSlider = addPair(1, "Cloud Shape:", kShapeTabCloudKey, 19, "VLTopicIsCloudValueTransformer",
                                 QStringLiteral("cloudShape"));
    layout->addLayout(grid);

    // The corners of the Custom shape.
    auto *custom = new QGroupBox(VLLocalizedString("Custom Corners"), view);
    custom->setObjectName(QStringLiteral("customCornerBox"));
    VLBindingOptions customOptions;
    // The whole box follows the shape type, which switches its cells and controls off together for
    // other shapes.
    customOptions.valueTransformerName = QStringLiteral("VLTopicShapeIsCustomValueTransformer");
    VLBinding::bind(custom, QStringLiteral("enabled"), controller, shapeTabPath(kShapeTabShapeTypeKey), customOptions);
    auto *customLayout = new QHBoxLayout(custom);
    m_customCornerMatrix = new VLButtonMatrix(custom);
    m_customCornerMatrix->setObjectName(QStringLiteral("customCornerMatrix"));
    // Top-left, top-right in the upper row; bottom-left, bottom-right below.
    const int places[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Corners are numbered clockwise from the top left, so corner 2 is bottom right and corner 3
    // bottom left. The number is both the cell's tag and its index in the stored list.
    for (int corner = 0; corner < 4; ++corner)
        m_customCornerMatrix->addCell(new VLTopicShapeSelectorButtonCell(corner, controller), corner, places[corner][0],
                                      places[corner][1]);
    // Selected before the click handler is connected, so there is a current corner from the start.
    m_customCornerMatrix->selectCellWithTag(0);
    // A click on a corner changes no style; passing the matrix as sender only makes the controls
    // show the newly selected corner.
    connect(m_customCornerMatrix, &VLButtonMatrix::cellClicked, this,
            [this] { customCornerStyleSettingChanged(m_customCornerMatrix); });
    customLayout->addWidget(m_customCornerMatrix);

    auto *cornerControls = new QGridLayout;
    m_customCornerStylePopupButton = new QComboBox(custom);
    m_customCornerStylePopupButton->setObjectName(QStringLiteral("customCornerStylePopupButton"));
    for (int tag = 0; tag < kShapeTabCornerNames.size(); ++tag)
        m_customCornerStylePopupButton->addItem(VLLocalizedString(qPrintable(kShapeTabCornerNames.at(tag))), tag);
    // activated comes only from the user, not from setCurrentIndex, so the pop-up needs no guard
    // against its own refresh.
    connect(m_customCornerStylePopupButton, &QComboBox::activated, this,
            [this] { customCornerStyleSettingChanged(m_customCornerStylePopupButton); });
    cornerControls->addWidget(m_customCornerStylePopupButton, 0, 0, 1, 2);
    m_customCornerStyleAmountSlider = new QSlider(Qt::Horizontal, custom);
    m_customCornerStyleAmountSlider->setObjectName(QStringLiteral("customCornerStyleAmountSlider"));
    m_customCornerStyleAmountSlider->setRange(0, 50);
    // valueChanged also comes from setValue, which the flag filters out, and from each step of a
    // drag, which waits for sliderReleased. Keyboard and wheel steps pass and are written at once.
    connect(m_customCornerStyleAmountSlider, &QSlider::valueChanged, this, [this] {
        if (!m_showingCorners && !m_customCornerStyleAmountSlider->isSliderDown())
            customCornerStyleSettingChanged(m_customCornerStyleAmountSlider);
    });
    // Writes a whole drag as one change.
    connect(m_customCornerStyleAmountSlider, &QSlider::sliderReleased, this,
            [this] { customCornerStyleSettingChanged(m_customCornerStyleAmountSlider); });
    auto *field = new VLShapeCornerAmountField(custom);
    field->setObjectName(QStringLiteral("customCornerStyleAmountTextField"));
    field->setMinimum(0.0);
    field->setMaximum(50.0);
    field->setDelegate(this);
    field->setMaximumWidth(60);
    field->setAlignment(Qt::AlignRight);
    field->committed = [this] { customCornerStyleSettingChanged(m_customCornerStyleAmountTextField); };
    // Without a sender nothing is taken from the field, and its text is set back to the stored
    // amount.
    field->refused = [this] { customCornerStyleSettingChanged(nullptr); };
    m_customCornerStyleAmountTextField = field;
    cornerControls->addWidget(m_customCornerStyleAmountSlider, 1, 0);
    cornerControls->addWidget(m_customCornerStyleAmountTextField, 1, 1);
    customLayout->addLayout(cornerControls);
    layout->addWidget(custom);

    m_childrenInheritCheckbox = new QCheckBox(VLLocalizedString("Children inherit shape"), view);
    m_childrenInheritCheckbox->setObjectName(QStringLiteral("childrenInheritCheckbox"));
    VLBinding::bind(m_childrenInheritCheckbox, QStringLiteral("value"), controller, shapeTabPath(kShapeTabInheritKey));
    layout->addWidget(m_childrenInheritCheckbox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_defaultShapeButton = makeResetButton([this] { revertToDefaultShape(); }, view);
    m_defaultShapeButton->setObjectName(QStringLiteral("defaultShapeButton"));
    buttons->addWidget(m_defaultShapeButton);
    layout->addLayout(buttons);
    layout->addStretch();
    // These two calls touch nearly every control made above, so they come last.
    updateUI();
    customCornerStyleSettingChanged(nullptr);
    return view;
}

std::shared_ptr<VLObject> VLShapeInspector::editedObjectFor(VLObject *inspected) const
{
    // A boundary gives no record to this tab; anything else, including objects that are no topic
    // node, is left to the base class.
    const auto *node = qobject_cast<VLDTopicNode *>(inspected);
    if (node && node->isBoundary())
        return nullptr;
    return VLInspector::editedObjectFor(inspected);
}

QList<VLDTopicMapView *> VLShapeInspector::observingStyles() const
{
    QList<VLDTopicMapView *> records;
    for (VLObject *object : m_observingStyles->objects())
        records << static_cast<VLDTopicMapView *>(object);
    return records;
}

void VLShapeInspector::inspectObjects(const QList<std::shared_ptr<VLObject>> &objects)
{
    // Once quitting has begun only an empty list gets through, so the tab can still let go of its
    // records but takes no new ones.
    if (m_terminating && !objects.isEmpty())
        return;
    QList<std::shared_ptr<VLObject>> edited;
    for (const auto &object : objects) {
        // Null objects and those without an edited record are dropped, so the controller may hold
        // fewer objects than were inspected.
        if (auto record = object ? editedObjectFor(object.get()) : nullptr)
            edited << record;
    }
    // A shape change made on the canvas or by undo refreshes the corner
    // controls once it has reached every record.
    m_observingStyles->observe(edited);
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    // Comes before setContent, so that an entry still open is ended while the old records are the
    // content.
    controller->commitEditing();
    controller->setContent(edited);
    controller->setSelectedObjects(edited);
    updateUI();
    // Shows the new records' corners. For a Custom shape without four usable corners, this call
    // also writes a default list.
    customCornerStyleSettingChanged(nullptr);
}

void VLShapeInspector::appTerminating()
{
    m_terminating = true;
    // Stops observing, so that changes made while documents are torn down do not refresh the
    // controls.
    m_observingStyles->stop();
}

void VLShapeInspector::updateUI()
{
    if (!m_shapeTypeMatrix)
        return;
    const bool any = !boundInspectedObjectsController()->content().isEmpty();
    m_defaultShapeButton->setEnabled(any);
    m_childrenInheritCheckbox->setEnabled(any);
    m_shapeTypeMatrix->setEnabled(any);
    // The Custom cell stays disabled even when there is something to edit; it can show the current
    // shape but not be clicked.
    for (QAbstractButton *cell : m_shapeTypeMatrix->cells())
        cell->setEnabled(m_shapeTypeMatrix->tagOfCell(cell) != kShapeTabCustomShape);
}

int VLShapeInspector::selectedCorner() const
{
    return m_customCornerMatrix ? m_customCornerMatrix->selectedTag().value_or(0) : 0;
}

// The sender tells which control supplies a new value for the selected corner; any other sender,
// or null, only shows what is stored. Every call for a Custom shape ends by reloading the
// controls, so they show the value as written, not as entered.
void VLShapeInspector::customCornerStyleSettingChanged(QObject *sender)
{
    if (!m_customCornerStylePopupButton)
        return;
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    const QVariant type = controller->valueForKeyPath(shapeTabPath(kShapeTabShapeTypeKey));
    // A selection marker is no number, so with no selection or differing shape types the controls
    // stay as they are and nothing is written.
    if (!VLNumberValueTransformer::isNumber(type) || type.toInt() > 12)
        return;
    // Other shapes have no corners to edit. The pop-up goes back to Square, which writes nothing
    // because setCurrentIndex does not emit activated.
    if (type.toInt() != kShapeTabCustomShape) {
        m_customCornerStylePopupButton->setCurrentIndex(m_customCornerStylePopupButton->findData(0));
        return;
    }

    const QVariant stored = controller->valueForKeyPath(shapeTabPath(kShapeTabCornersKey));
    VLCornerStyleList corners = stored.value<VLCornerStyleList>();
    bool mustWrite = false;
    // A value of another type reads as an empty list and is caught here too. Four Square corners
    // of amount 5 take its place and are written even without a sender, so the indexing below can
    // rely on four non-null entries.
    if (corners.size() != 4 || std::any_of(corners.begin(), corners.end(), [](const auto &c) { return !c; })) {
        corners.clear();
        for (int i = 0; i < 4; ++i)
            corners << VLCornerStyle::cornerStyleWithName(QStringLiteral("Square"), kShapeTabLeastCornerAmount);
        mustWrite = true;
    }
    const int index = selectedCorner();
    // The slider and the field take their style name from the pop-up as well, so it has to show
    // the selected corner's style. The reload at the end of each call sees to that.
    const QString chosenName = styleNameForTag(m_customCornerStylePopupButton->currentData().toInt());
    if (sender && sender == m_customCornerStylePopupButton) {
        // A new style keeps the old amount: Rounded 20 becomes Chamfered 20. The entry is
        // replaced, not altered, because the copied list still shares its corner objects with the
        // value read.
        corners[index] = VLCornerStyle::cornerStyleWithName(chosenName, corners.at(index)->amount());
        mustWrite = true;
    } else if (sender && sender == m_customCornerStyleAmountSlider) {
        corners[index] =
            VLCornerStyle::cornerStyleWithName(chosenName, double(m_customCornerStyleAmountSlider->value()));
        mustWrite = true;
    } else if (sender && sender == m_customCornerStyleAmountTextField) {
        const std::optional<double> typed =
            m_customCornerStyleAmountTextField->numberFromString(m_customCornerStyleAmountTextField->text());
        // The fraction is cut off and the result raised to at least 5: 12.7 gives 12, 3 gives 5,
        // and text that is no number counts as 0 and gives 5.
        const double amount = std::max(kShapeTabLeastCornerAmount, double(qint64(typed.value_or(0))));
        corners[index] = VLCornerStyle::cornerStyleWithName(chosenName, amount);
        mustWrite = true;
    }
    // The list is written as a whole; the three other corners go back as they were read.
    if (mustWrite)
        controller->setValueForKeyPath(QVariant::fromValue(corners), shapeTabPath(kShapeTabCornersKey));

    const auto &corner = corners.at(index);
    // A corner without an amount of its own shows the default of its style; fractions are cut off
    // for the slider.
    const int amount = int(corner->amount().value_or(VLCornerStyle::defaultAmountForCornerStyle(corner->name())));
    // setValue emits valueChanged before it returns. Without the flag its handler would call this
    // method again and write a value that was only being shown.
    m_showingCorners = true;
    m_customCornerStylePopupButton->setCurrentIndex(
        m_customCornerStylePopupButton->findData(tagForStyleName(corner->name())));
    m_customCornerStyleAmountSlider->setValue(amount);
    // An open edit is dropped before the text is set, so the field shows the stored amount.
    m_customCornerStyleAmountTextField->cancelEditing();
    m_customCornerStyleAmountTextField->setText(m_customCornerStyleAmountTextField->stringForNumber(amount));
    m_showingCorners = false;
    const int tag = m_customCornerStylePopupButton->currentData().toInt();
    // Tags 1 and 2 are Rounded and Chamfered; Square and the two angled styles leave the amount
    // controls disabled.
    const bool editable = tag == 1 || tag == 2;
    m_customCornerStyleAmountSlider->setEnabled(editable);
    m_customCornerStyleAmountTextField->setEnabled(editable);
    // The cells are not bound to the corner list here, so they are asked to repaint after each
    // change.
    for (QAbstractButton *cell : m_customCornerMatrix->cells())
        cell->update();
}

// Clears the shape values of each edited record instead of writing defaults into them. Records
// without a shape style are skipped.
void VLShapeInspector::revertToDefaultShape()
{
    const QString inheritKeyPath = QStringLiteral("shapeStyle.shapeType");
    for (const auto &object : boundInspectedObjectsController()->content()) {
        auto *record = qobject_cast<VLDTopicMapView *>(object.get());
        const auto shape = record ? record->shapeStyle() : nullptr;
        if (!shape)
            continue;
        shape->setShapeType(QString());
        shape->setCornerStyles(std::nullopt);
        shape->setShapeCornerAmount(QVariant());
        shape->setCloudSeedIndex(QVariant());
        // Runs after the shape values are cleared but before the inherit setting is, so the
        // children are handled while that setting still has its old value.
        repaintInheritingChildren(record, QStringLiteral("shapeStyle"), inheritKeyPath);
        shape->setChildrenInheritValues(QVariant());
    }
    // The styles were changed directly and not through the controller, so its content is set again
    // before the controls read from it.
    setContentAgain();
    updateUI();
    customCornerStyleSettingChanged(nullptr);
}
