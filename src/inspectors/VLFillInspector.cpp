/*
 * Builds the fill tab and applies its edits to topic records and maps alike. Inspected objects are
 * turned into edited ones by inspectObjects and handed to the subset controller, which the bound
 * controls read and write through key paths. The colour wells, the mode pop-up and the page stack
 * are not bound: their actions write to the objects directly, and updateUI fills them again from
 * the last edited object. Code that changes a colour or the mode outside the wells therefore has
 * to be followed by updateUI.
 */
#include "inspectors/VLFillInspector.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLGradientView.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLTextureImageView.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "styles/VLDFillStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The twelve values a revert clears, in the order it clears them.
const QStringList &fillRevertKeys()
{
    // The texture image and the children's inheritance are not in this list, because
    // revertToDefaultFill clears them in separate steps.
    static const QStringList keys{QStringLiteral("drawsFill"),
                                  QStringLiteral("fillMode"),
                                  QStringLiteral("solidFillColor"),
                                  QStringLiteral("startGradientFillColor"),
                                  QStringLiteral("endGradientFillColor"),
                                  QStringLiteral("basicGradientAngle"),
                                  QStringLiteral("advancedGradientColors"),
                                  QStringLiteral("advancedGradientMode"),
                                  QStringLiteral("advancedGradientAngle"),
                                  QStringLiteral("advancedGradientRadialXOffset"),
                                  QStringLiteral("advancedGradientRadialYOffset"),
                                  QStringLiteral("drawsGlassyEffect")};
    return keys;
}

// Calls `visit` with every edited record or map (both answer the fill
// operations under the same names); other objects are skipped.
template <class Visit>
void visitFillOwners(const QList<std::shared_ptr<VLObject>> &objects, Visit visit)
{
    // The visitor is compiled once for a record and once for a map, so callers pass a lambda with
    // an auto parameter, and whatever it calls must exist under the same name in both classes.
    for (const auto &object : objects) {
        if (auto *view = qobject_cast<VLDTopicMapView *>(object.get()))
            visit(*view);
        else if (auto *map = qobject_cast<VLDMap *>(object.get()))
            visit(*map);
    }
}

// A map's colours travel as variants, a record's as themed colours.
std::optional<VLThemedColor> fillColorOf(const QVariant &value)
{
    // A null variant, or one that holds no themed colour, becomes no colour at all, which the
    // wells accept as well.
    return value.canConvert<VLThemedColor>() && !value.isNull() ? std::optional(value.value<VLThemedColor>())
                                                                : std::nullopt;
}

// The placeholder a well is set to first, so that the next value always
// takes (a well ignores a colour equal to the one it holds).
VLThemedColor wellPlaceholder()
{
    static const VLThemedColor placeholder =
        VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("#11111111"))
            .value_or(*VLThemedColor::themedColorForColor(QColor(0x11, 0x11, 0x11, 0x11)));
    return placeholder;
}

QString fillKeyPath(const char *key)
{
    // The key "drawsFill_tsBoolean_gen" becomes "filteredContentData.drawsFill_tsBoolean_gen", a
    // path that starts at the controller.
    return QStringLiteral("filteredContentData.") + QLatin1String(key);
}

} // namespace

VLFillInspector::VLFillInspector(const QVariantMap &description) : VLInspector(description) {}

VLFillInspector::~VLFillInspector()
{
    // The token becomes valid only at the end of loadInterface, so a tab whose interface was never
    // loaded has nothing to remove. The registered block captures this and must not outlive the
    // tab.
    if (m_textureToken.isValid())
        VLNotificationCenter::defaultCenter().removeObserver(m_textureToken);
}

QWidget *VLFillInspector::loadInterface()
{
    // The controller has to be available before any control is made, since nearly every section
    // below binds to it, and the local lambdas capture it by reference.
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);

    auto *top = new QHBoxLayout;
    auto *drawsFill = new QCheckBox(VLLocalizedString("Fill"), view);
    drawsFill->setObjectName(QStringLiteral("drawsFillCheckbox"));
    VLBinding::bind(drawsFill, QStringLiteral("value"), controller, fillKeyPath("drawsFill_tsBoolean_gen"));
    top->addWidget(drawsFill);
    m_fillModePopup = new QComboBox(view);
    m_fillModePopup->setObjectName(QStringLiteral("fillModePopup"));
    m_fillModePopup->addItem(VLLocalizedString("Solid"), 0);
    m_fillModePopup->addItem(VLLocalizedString("Simple Gradient"), 1);
    m_fillModePopup->addItem(VLLocalizedString("Advanced Gradient"), 2);
    // The activated signal comes only from a choice by the user, so updateUI can set the current
    // index without writing the mode back to the objects. The mode is taken from the item's data,
    // not from its position.
    connect(m_fillModePopup, &QComboBox::activated, this,
            [this](int index) { changeFillMode(m_fillModePopup->itemData(index).toInt()); });
    top->addWidget(m_fillModePopup, 1);
    layout->addLayout(top);

    const auto makeWell = [&](const char *name, const char *action, QWidget *parent) {
        auto *well = new VLThemedColorwell(parent);
        well->setObjectName(QString::fromLatin1(name));
        // A well holds no binding. It reports a new colour to this inspector through the action
        // name, so the names passed below have to match the update methods further down.
        well->setTarget(this);
        well->setAction(QString::fromLatin1(action));
        well->setFixedSize(well->sizeHint());
        return well;
    };
    const auto makeButton = [&](const char *title, const char *name, QWidget *parent, void (VLFillInspector::*slot)()) {
        auto *button = new QPushButton(VLLocalizedString(title), parent);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    const auto angleField = [&](const char *key, QWidget *parent) {
        // The field is limited to 0 to 360 with no decimals, and the binding made here passes the
        // value through the named transformer. Both angle fields come from this lambda, so a
        // change to it reaches the simple and the advanced page.
        VLNumberField *field = makeNumberField(QString::fromLatin1(key), 0.0, 360.0, 0, parent);
        VLBindingOptions options;
        options.valueTransformerName = QStringLiteral("VLGradientAngleValueTransformer");
        VLBinding::bind(field, QStringLiteral("value"), controller, fillKeyPath(key), options);
        return field;
    };

    // One page per fill mode, in mode order.
    m_fillModeTabView = new QStackedWidget(view);
    m_fillModeTabView->setObjectName(QStringLiteral("fillModeTabView"));
    auto *solid = new QWidget(m_fillModeTabView);
    auto *solidForm = new QFormLayout(solid);
    m_solidFillColorWell = makeWell("solidFillColorWell", "updateSolidFillColor:", solid);
    solidForm->addRow(VLLocalizedString("Color:"), m_solidFillColorWell);
    // Pages get their index from the order of these addWidget calls: solid is 0, simple gradient 1
    // and advanced gradient 2. updateUI uses the mode as the page index, so a new page has to keep
    // this order.
    m_fillModeTabView->addWidget(solid);

    auto *simple = new QWidget(m_fillModeTabView);
    auto *simpleForm = new QFormLayout(simple);
    auto *colors = new QHBoxLayout;
    m_startGradientColorWell = makeWell("startGradientColorWell", "updateStartGradientColor:", simple);
    m_endGradientColorWell = makeWell("endGradientColorWell", "updateEndGradientColor:", simple);
    colors->addWidget(m_startGradientColorWell);
    colors->addWidget(makeButton("Swap", "swapBasicGradientButton", simple, &VLFillInspector::swapBasicGradientColors));
    colors->addWidget(m_endGradientColorWell);
    simpleForm->addRow(VLLocalizedString("Colors:"), colors);
    auto *turn = new QHBoxLayout;
    turn->addWidget(angleField("basicGradientAngle_unique_gen", simple));
    turn->addWidget(
        makeButton("Vertical", "verticalGradientButton", simple, &VLFillInspector::makeBasicGradientVertical));
    turn->addWidget(
        makeButton("Horizontal", "horizontalGradientButton", simple, &VLFillInspector::makeBasicGradientHorizontal));
    simpleForm->addRow(VLLocalizedString("Angle:"), turn);
    m_fillModeTabView->addWidget(simple);

    auto *advanced = new QWidget(m_fillModeTabView);
    auto *advancedLayout = new QVBoxLayout(advanced);
    m_gradientView = new VLGradientView(advanced);
    m_gradientView->setObjectName(QStringLiteral("gradientView"));
    m_gradientView->bind(controller, fillKeyPath("advancedGradientColors_lastValue_gen"));
    // The view is enabled from the count key of the gradient colours, while its colours come from
    // the lastValue key bound above.
    VLBinding::bind(m_gradientView, QStringLiteral("enabled"), controller,
                    fillKeyPath("advancedGradientColors_count_gen"));
    advancedLayout->addWidget(m_gradientView);
    auto *advancedForm = new QFormLayout;
    auto *kind = new QHBoxLayout;
    kind->addWidget(makeTagPopUp(QStringLiteral("advancedGradientModePopup"),
                                 {{0, "Linear", "GradientLinear"}, {1, "Radial", "GradientRadial"}},
                                 QStringLiteral("advancedGradientMode_unique_gen"), advanced));
    kind->addWidget(
        makeButton("Swap", "swapAdvancedGradientButton", advanced, &VLFillInspector::swapAdvancedGradientColors));
    advancedForm->addRow(VLLocalizedString("Kind:"), kind);
    advancedForm->addRow(VLLocalizedString("Angle:"), angleField("advancedGradientAngle_unique_gen", advanced));
    auto *offsets = new QHBoxLayout;
    offsets->addWidget(
        makeNumberField(QStringLiteral("advancedGradientRadialXOffset_unique_gen"), -1.0, 1.0, 2, advanced));
    offsets->addWidget(
        makeNumberField(QStringLiteral("advancedGradientRadialYOffset_unique_gen"), -1.0, 1.0, 2, advanced));
    advancedForm->addRow(VLLocalizedString("Offset:"), offsets);
    advancedLayout->addLayout(advancedForm);
    m_fillModeTabView->addWidget(advanced);
    // Only the page shown takes room: the tab is as tall as its mode needs.
    connect(m_fillModeTabView, &QStackedWidget::currentChanged, m_fillModeTabView,
            [stack = m_fillModeTabView](int shown) {
                for (int i = 0; i < stack->count(); ++i) {
                    const auto policy = i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored;
                    stack->widget(i)->setSizePolicy(policy, policy);
                }
                stack->updateGeometry();
            });
    // The first page became current when it was added, before the connection existed, and a later
    // setCurrentIndex(0) would emit nothing. Sending the signal by hand gives the other two pages
    // the Ignored policy from the start.
    emit m_fillModeTabView->currentChanged(0);
    layout->addWidget(m_fillModeTabView);

    // The texture, drawn over every mode.
    auto *texture = new QGroupBox(VLLocalizedString("Texture"), view);
    auto *textureLayout = new QHBoxLayout(texture);
    m_textureWell = new VLTextureImageView(texture);
    m_textureWell->setObjectName(QStringLiteral("textureImageWell"));
    m_textureWell->setFixedSize(48, 48);
    VLBinding::bind(m_textureWell, QStringLiteral("value"), controller, fillKeyPath("textureNSImage_lastValue_gen"));
    textureLayout->addWidget(m_textureWell);
    auto *textureForm = new QFormLayout;
    textureForm->addRow(VLLocalizedString("Scale:"),
                        makeNumberField(QStringLiteral("textureImageScale_unique_gen"), 0.01, 10.0, 2, texture));
    VLNumberField *opacity = makeNumberField(QStringLiteral("textureImageOpacity_unique_gen"), 0.0, 100.0, 0, texture);
    // The field works in whole numbers from 0 to 100, and the named transformer stands between
    // that scale and the stored opacity.
    VLBindingOptions percent;
    percent.valueTransformerName = QStringLiteral("VLMultiplyByHundredValueTransformer");
    VLBinding::bind(opacity, QStringLiteral("value"), controller, fillKeyPath("textureImageOpacity_unique_gen"),
                    percent);
    textureForm->addRow(VLLocalizedString("Opacity:"), opacity);
    textureLayout->addLayout(textureForm);
    layout->addWidget(texture);

    m_glossyCheckbox = new QCheckBox(VLLocalizedString("Glossy"), view);
    m_glossyCheckbox->setObjectName(QStringLiteral("glossyCheckbox"));
    VLBinding::bind(m_glossyCheckbox, QStringLiteral("value"), controller,
                    fillKeyPath("drawsGlassyEffect_tsBoolean_gen"));
    layout->addWidget(m_glossyCheckbox);
    m_childrenInheritCheckbox = new QCheckBox(VLLocalizedString("Children inherit fill"), view);
    m_childrenInheritCheckbox->setObjectName(QStringLiteral("childrenInheritCheckbox"));
    VLBinding::bind(m_childrenInheritCheckbox, QStringLiteral("value"), controller,
                    fillKeyPath("childrenInheritFillValues_tsBoolean_gen"));
    layout->addWidget(m_childrenInheritCheckbox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeResetButton([this] { revertToDefaultFill(); }, view));
    layout->addLayout(buttons);
    layout->addStretch();

    // Registered without a particular object, after the controls exist, because the handler ends
    // in updateUI, which uses them.
    m_textureToken = VLNotificationCenter::defaultCenter().addObserver(
        this, VLTextureImageChangedNotification, nullptr, [this](const VLNotification &) { textureImageChanged(); });
    // Puts the unbound controls in a valid state before the view is first shown.
    updateUI();
    return view;
}

std::shared_ptr<VLObject> VLFillInspector::editedObjectFor(VLObject *inspected) const
{
    return VLInspector::editedObjectFor(inspected);
}

// A map is edited as itself, while any other object is replaced by the record that editedObjectFor
// finds for it. With one map and two topics that have records, the controller receives three
// objects. Null objects and objects without a record are left out.
void VLFillInspector::inspectObjects(const QList<std::shared_ptr<VLObject>> &objects)
{
    QList<std::shared_ptr<VLObject>> edited;
    VLPersistentDocument *document = nullptr;
    for (const auto &object : objects) {
        if (!object)
            continue;
        if (auto *map = qobject_cast<VLDMap *>(object.get())) {
            edited << object;
            document = map->persistentDocument();
        } else if (auto record = editedObjectFor(object.get())) {
            edited << record;
            // The cast is unchecked, so it relies on editedObjectFor giving a record only for
            // topic nodes. When several objects are inspected, the document of the last accepted
            // one is kept.
            document = static_cast<VLDTopicNode *>(object.get())->persistentDocument();
        }
    }
    // While the user is closing the document, the tab is given an empty list, so its controls let
    // go of the objects.
    if (document && document->userIsClosingDocument())
        edited.clear();
    VLSubsetArrayController *controller = boundInspectedObjectsController();
    // An edit still open in a field belongs to the old objects, so it is committed before the
    // content is replaced. Reversing these steps could send it to the new ones.
    controller->commitEditing();
    controller->setContent(edited);
    // Content and selection are the same list here. Some actions below walk the one and some the
    // other, and after this call both reach the same objects.
    controller->setSelectedObjects(edited);
    updateUI();
}

VLObject *VLFillInspector::lastObject() const
{
    // Where a control can show only one value, the last edited object speaks for all of them. The
    // pointer is not owning and is null for an empty list.
    const auto &content = boundInspectedObjectsController()->content();
    return content.isEmpty() ? nullptr : content.last().get();
}

void VLFillInspector::updateUI()
{
    // The controls exist only after loadInterface, and calls that come earlier are ignored.
    if (!m_fillModePopup)
        return;
    VLObject *last = lastObject();
    int mode = 0;
    if (auto *record = qobject_cast<VLDTopicMapView *>(last)) {
        // The record's own mode is only the starting point. A brush with a solid colour turns it
        // into 0 and one with a gradient start colour into 1, and the second test wins if both are
        // present. With neither colour, or with no view model in the selected canvas, a stored
        // mode of 2 stays 2.
        mode = record->fillMode();
        // The brush the canvas really paints with decides what is shown.
        const auto node = record->topicNode();
        VLMTopicNodeViewModel *viewModel = viewModelInSelectedCanvas(node.get());
        const auto brush = viewModel ? viewModel->fillBrush() : nullptr;
        for (VLThemedColorwell *well : {m_solidFillColorWell, m_startGradientColorWell, m_endGradientColorWell})
            well->setThemedColor(wellPlaceholder(), true);
        if (brush && brush->themedSolidFillColor()) {
            m_solidFillColorWell->setThemedColor(brush->themedSolidFillColor(), true);
            mode = 0;
        } else {
            // Without a solid colour in the brush the well shows the record's own colour, so the
            // page for a mode not in use is filled too.
            m_solidFillColorWell->setThemedColor(record->solidFillColor(), true);
        }
        if (brush && brush->themedSimpleGradientStartColor()) {
            m_startGradientColorWell->setThemedColor(brush->themedSimpleGradientStartColor(), true);
            mode = 1;
        } else {
            m_startGradientColorWell->setThemedColor(record->startGradientFillColor(), true);
        }
        m_endGradientColorWell->setThemedColor(brush && brush->themedSimpleGradientEndColor()
                                                   ? brush->themedSimpleGradientEndColor()
                                                   : record->endGradientFillColor(),
                                               true);
    } else {
        // With nothing edited the cast of a null pointer gives null, the three wells receive no
        // colour and the mode falls back to 0.
        auto *map = qobject_cast<VLDMap *>(last);
        m_solidFillColorWell->setThemedColor(map ? fillColorOf(map->solidFillColor()) : std::nullopt, true);
        m_startGradientColorWell->setThemedColor(map ? fillColorOf(map->startGradientFillColor()) : std::nullopt, true);
        m_endGradientColorWell->setThemedColor(map ? fillColorOf(map->endGradientFillColor()) : std::nullopt, true);
        mode = map ? map->fillMode() : 0;
    }
    // A mode outside 0 to 2 has no item, so findData returns -1 and the pop-up shows no choice,
    // while the page index is clamped. A mode of 5, for example, leaves the pop-up empty and shows
    // page 2.
    m_fillModePopup->setCurrentIndex(m_fillModePopup->findData(mode));
    m_fillModeTabView->setCurrentIndex(std::clamp(mode, 0, 2));
    const auto &content = boundInspectedObjectsController()->content();
    // Glossy and inheritance are switched off when a map is the only edited object. A map together
    // with a topic leaves them enabled.
    const bool onlyMap = content.size() == 1 && qobject_cast<VLDMap *>(content.first().get());
    m_glossyCheckbox->setEnabled(!content.isEmpty() && !onlyMap);
    m_childrenInheritCheckbox->setEnabled(!content.isEmpty() && !onlyMap);
}

void VLFillInspector::textureImageChanged()
{
    // The content is set again for the bound controls, and updateUI then takes care of the wells,
    // the mode and the page, which have no binding.
    setContentAgain();
    updateUI();
}

std::optional<VLThemedColor> VLFillInspector::themedColor() const
{
    // Reads the value stored in the record or map, not the brush, so the result can differ from
    // the colour the solid well shows.
    VLObject *last = lastObject();
    if (auto *record = qobject_cast<VLDTopicMapView *>(last))
        return record->solidFillColor();
    if (auto *map = qobject_cast<VLDMap *>(last))
        return fillColorOf(map->solidFillColor());
    return std::nullopt;
}

QVariant VLFillInspector::themedColorVariant() const
{
    // Having no colour is passed on as an invalid variant.
    const auto color = themedColor();
    return color ? QVariant::fromValue(*color) : QVariant();
}

// Shared path of the three colour actions: take the colour out of the sender, raise the caller's
// named exception if there is none, then apply it to each selected object. The apply argument is a
// plain function pointer, so the lambdas passed in can not capture anything.
void VLFillInspector::sendColor(const QVariant &sender, const char *exceptionName,
                                void (*apply)(VLObject *object, const VLThemedColor &color))
{
    const std::optional<VLThemedColor> color = VLThemedColorView::themedColorOfSender(sender);
    // The loop below dereferences the colour, so it depends on raise not returning.
    if (!color) {
        VLException::raise(QString::fromLatin1(exceptionName),
                           QStringLiteral("The fill inspector can not set the new color to an object of type %1")
                               .arg(QString::fromLatin1(sender.typeName())));
    }
    for (const auto &object : boundInspectedObjectsController()->selectedObjects())
        apply(object.get(), *color);
}

void VLFillInspector::updateSolidFillColor(const QVariant &sender)
{
    // Objects that are neither a record nor a map pass both casts without effect.
    sendColor(sender, "Invalid new color in fill color setting", [](VLObject *object, const VLThemedColor &color) {
        if (auto *record = qobject_cast<VLDTopicMapView *>(object))
            record->setSolidFillColor(color);
        else if (auto *map = qobject_cast<VLDMap *>(object))
            map->setSolidFillColor(QVariant::fromValue(color));
    });
}

void VLFillInspector::updateStartGradientColor(const QVariant &sender)
{
    sendColor(sender, "Invalid new color in start gradient color setting",
              [](VLObject *object, const VLThemedColor &color) {
                  if (auto *record = qobject_cast<VLDTopicMapView *>(object))
                      record->setStartGradientFillColor(color);
                  else if (auto *map = qobject_cast<VLDMap *>(object))
                      map->setStartGradientFillColor(QVariant::fromValue(color));
              });
}

void VLFillInspector::updateEndGradientColor(const QVariant &sender)
{
    sendColor(sender, "Invalid new color in end gradient color setting",
              [](VLObject *object, const VLThemedColor &color) {
                  if (auto *record = qobject_cast<VLDTopicMapView *>(object))
                      record->setEndGradientFillColor(color);
                  else if (auto *map = qobject_cast<VLDMap *>(object))
                      map->setEndGradientFillColor(QVariant::fromValue(color));
              });
}

// Writes the mode to each selected record or map, then lets updateUI choose the page. The page
// shown follows the brush where there is one, so it is not simply set from the argument.
void VLFillInspector::changeFillMode(int mode)
{
    visitFillOwners(boundInspectedObjectsController()->selectedObjects(),
                    [mode](auto &owner) { owner.setFillMode(mode); });
    updateUI();
}

void VLFillInspector::swapBasicGradientColors()
{
    // The two wells are not bound, so they need updateUI to show the exchanged colours.
    visitFillOwners(boundInspectedObjectsController()->content(), [](auto &owner) { owner.swapBasicGradientColors(); });
    updateUI();
}

void VLFillInspector::makeBasicGradientVertical()
{
    // Only the angle field shows this change on the page, and it is bound, so updateUI is not
    // called here.
    visitFillOwners(boundInspectedObjectsController()->content(),
                    [](auto &owner) { owner.makeBasicGradientVertical(); });
}

void VLFillInspector::makeBasicGradientHorizontal()
{
    visitFillOwners(boundInspectedObjectsController()->content(),
                    [](auto &owner) { owner.makeBasicGradientHorizontal(); });
}

void VLFillInspector::swapAdvancedGradientColors()
{
    // The gradient view is bound to the advanced colours, so unlike the simple swap this one does
    // not refresh the wells.
    visitFillOwners(boundInspectedObjectsController()->content(),
                    [](auto &owner) { owner.swapAdvancedGradientColors(); });
}

void VLFillInspector::revertToDefaultFill()
{
    // Held as a copy, which keeps the objects alive and the loop on one list even if the
    // controller's content changes while values are cleared.
    const QList<std::shared_ptr<VLObject>> content = boundInspectedObjectsController()->content();
    for (const auto &object : content) {
        if (auto *record = qobject_cast<VLDTopicMapView *>(object.get())) {
            const auto fill = record->fillStyle();
            if (!fill)
                continue;
            clearOwnValues(fill.get(), fillRevertKeys());
            // Runs after the fill values are cleared but before the inheritance setting is, so the
            // children are handled while the record still has its own setting. Swapping this with
            // the next line would change what the call sees.
            repaintInheritingChildren(record, QStringLiteral("fillStyle"), QStringLiteral("fillStyle.drawsFill"));
            clearOwnValues(fill.get(), {QStringLiteral("childrenInheritValues")});
            // The setter is called only when there is a texture, so a record without one is not
            // given a needless change.
            if (fill->textureImage())
                fill->setTextureImage(nullptr);
            const VLPersistentDocument *document = record->persistentDocument();
            // In a theme editor document the solid colour is also reset through the record's style
            // property, with an empty value, in addition to the clearing above.
            if (document && document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
                record->setStyleProperty(QVariant(), QStringLiteral("fillStyle.solidFillColor"));
        } else if (auto *map = qobject_cast<VLDMap *>(object.get())) {
            const auto background = map->backgroundStyle();
            if (!background)
                continue;
            // A map goes through the same keys on its background style, but has no step for
            // inheriting children and none for the theme editor.
            clearOwnValues(background.get(), fillRevertKeys());
            if (background->textureImage())
                background->setTextureImage(nullptr);
        }
    }

    // The well of the reverted mode stays the active one.
    const QList<VLColorWell *> active = VLColorWell::activeColorWells();
    // The list of active wells has to be taken first, since this call empties it. The wells are
    // then refilled by updateUI while none of them is active.
    VLColorWell::deactivateAllColorWells();
    setContentAgain();
    updateUI();
    VLObject *last = lastObject();
    // Mode 2 has no colour well on its page, so it is also the right start value when nothing is
    // edited: no well will match.
    int mode = 2;
    if (auto *record = qobject_cast<VLDTopicMapView *>(last))
        mode = record->fillMode();
    else if (auto *map = qobject_cast<VLDMap *>(last))
        mode = map->fillMode();
    for (VLColorWell *well : active) {
        // If the end gradient well was active and the reverted mode is 1, it is activated again.
        // If the mode went back to 0, only the solid well could match, so the gradient well stays
        // inactive.
        const bool matches = (mode == 0 && well == m_solidFillColorWell)
                             || (mode == 1 && (well == m_startGradientColorWell || well == m_endGradientColorWell));
        if (matches) {
            well->activate(true);
            // One well at most is brought back, the first match in the order of the saved list.
            break;
        }
    }
}
