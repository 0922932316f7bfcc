/*
 * Keeps a widget and a key path of an observed object in step. bind stores the binding in a
 * dynamic property of the widget, starts observing, connects the widget's signals and shows the
 * first value. Change notices lead through scheduleReread to reread, which fetches the value,
 * applies placeholders or the transformer and hands it to showInControl. User input takes the
 * opposite way through writeControlValue. The flag m_updatingControl separates the two directions,
 * so that showing a value is not taken for input. Destroying the binding, by unbind or with its
 * widget, ends the observation.
 */
#include "inspectors/VLBinding.h"

#include "foundation/VLKVONotification.h"
#include "foundation/VLValueTransformer.h"
#include "inspectors/VLInspectorValueTransformers.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSelectionMarker.h"
#include "inspectors/VLTextureImageView.h"
#include "inspectors/VLThemedColorwell.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>

VL_LOGGER(VLBinding)

namespace {

// Gives the property name for a binding, "vlBinding_value" for "value". The bytes are kept in a
// static table whose entries are not removed, so the returned pointer stays valid after the call.
const char *bindingPropertyName(const QString &binding)
{
    static QHash<QString, QByteArray> names;
    auto found = names.find(binding);
    if (found == names.end())
        found = names.insert(binding, "vlBinding_" + binding.toUtf8());
    return found->constData();
}

// Both an invalid QVariant and a null one count as no value; 0 and false are values.
bool bindingValueIsNone(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

VLBinding::VLBinding(QWidget *control, const QString &binding, VLObject *observed, const QString &keyPath,
                     const VLBindingOptions &options)
    : QObject(control),
      m_control(control),
      m_binding(binding),
      m_observed(observed),
      m_keyPath(keyPath),
      m_options(options)
{
    // Must come before the lookup below, which finds transformers by registered name.
    VLInspectorValueTransformers::registerTransformers();
    // An unknown name leaves m_transformer null, and values then pass unchanged in both
    // directions.
    if (!options.valueTransformerName.isEmpty()) {
        m_transformer = VLValueTransformer::valueTransformerForName(options.valueTransformerName);
        if (!m_transformer)
            VLLogWarn(QStringLiteral("No value transformer named %1").arg(options.valueTransformerName));
    }
}

VLBinding::~VLBinding()
{
    endObserving();
}

// Replaces any binding of the same name on the widget. With no widget or no object it returns null
// before touching anything, so an existing binding stays.
VLBinding *VLBinding::bind(QWidget *control, const QString &binding, VLObject *observedObject,
                           const QString &observedKeyPath, const VLBindingOptions &options)
{
    if (!control || !observedObject)
        return nullptr;
    // The property holds one binding per name; an old one left running could no longer be found
    // through it.
    unbind(control, binding);
    auto *made = new VLBinding(control, binding, observedObject, observedKeyPath, options);
    control->setProperty(bindingPropertyName(binding), QVariant::fromValue(static_cast<QObject *>(made)));
    // A filtered key is registered (and may be refused) before anything observes it.
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(observedObject)) {
        try {
            subset->observingKeyPath(observedKeyPath);
        } catch (...) {
            // Undoes the steps so far and passes the refusal on. m_observing is still false, so
            // the destructor does not try to remove an observation that was never added.
            control->setProperty(bindingPropertyName(binding), QVariant());
            delete made;
            throw;
        }
    }
    // From here on endObserving has both the observation and the subset key to undo.
    made->m_observing = true;
    // The block holds a plain pointer, which is valid because the destructor removes the
    // observation. Prior notices announce a change still to come and are skipped.
    observedObject->addObserver(made, observedKeyPath,
                                VLKVOBlock([made](const QString &, VLObject *, const VLKeyValueChange &change) {
                                    if (!change.isPrior)
                                        made->scheduleReread();
                                }),
                                0);
    made->connectControl();
    made->reread();
    return made;
}

void VLBinding::unbind(QWidget *control, const QString &binding)
{
    if (VLBinding *existing = infoForBinding(control, binding)) {
        // Cleared before the delete, so a lookup made during the teardown does not find a dying
        // binding.
        control->setProperty(bindingPropertyName(binding), QVariant());
        delete existing;
    }
}

VLBinding *VLBinding::infoForBinding(const QWidget *control, const QString &binding)
{
    if (!control)
        return nullptr;
    // A property that was never set yields a null pointer, and the cast passes it on as null.
    return qobject_cast<VLBinding *>(control->property(bindingPropertyName(binding)).value<QObject *>());
}

void VLBinding::endObserving()
{
    if (!m_observing)
        return;
    // Cleared first, so that a second call returns at once.
    m_observing = false;
    // An open edit is reported as ended while the observation is still in place.
    if (m_editing)
        controlDidEndEditing();
    if (VLObject *observed = m_observed.data()) {
        // The reverse of bind: the observer goes first, then the key it was registered for.
        VLKVONotification::removeObservations(observed, this, m_keyPath, nullptr);
        if (auto *subset = qobject_cast<VLSubsetArrayController *>(observed))
            subset->endObservingKeyPath(m_keyPath);
    }
}

QVariant VLBinding::boundValue() const
{
    // Once the observed object is gone, the widget shows the same as for an empty selection.
    return m_observed ? m_observed->valueForKeyPath(m_keyPath) : VLSelectionMarkers::noSelectionMarker();
}

QVariant VLBinding::displayValue() const
{
    return displayValueOf(boundValue());
}

// Placeholders are checked before the transformer, so they are shown exactly as given. A marker
// without a placeholder goes on to the transformer or is returned as it is.
QVariant VLBinding::displayValueOf(const QVariant &raw) const
{
    if (VLSelectionMarkers::isNoSelectionMarker(raw) && m_options.noSelectionPlaceholder.isValid())
        return m_options.noSelectionPlaceholder;
    if (VLSelectionMarkers::isMultipleValuesMarker(raw) && m_options.multipleValuesPlaceholder.isValid())
        return m_options.multipleValuesPlaceholder;
    if (bindingValueIsNone(raw) && m_options.nullPlaceholder.isValid())
        return m_options.nullPlaceholder;
    // A transformer takes anything that is no number, markers included.
    if (m_transformer)
        return m_transformer->transformedValue(raw);
    return raw;
}

void VLBinding::scheduleReread()
{
    if (m_rereadPending)
        return;
    m_rereadPending = true;
    // Five changes in one pass start one timer: the first sets the flag and the other four return
    // above. With this as context, the call is dropped if the binding is deleted before it fires.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the read, so a change announced during it schedules another one.
        m_rereadPending = false;
        reread();
    });
}

void VLBinding::reread()
{
    if (!m_control)
        return;
    const QVariant raw = boundValue();
    // Taken from the raw value, because a placeholder or the transformer may already have replaced
    // the marker in the displayed one.
    const bool marker = VLSelectionMarkers::isMarker(raw);
    // One read: over a large selection each read visits every object.
    showInControl(displayValueOf(raw), marker, VLSelectionMarkers::isMultipleValuesMarker(raw));
}

// The binding name decides first, then the widget's class. The marker and multiple arguments
// describe the raw value, while shown below describes the one to display.
void VLBinding::showInControl(const QVariant &value, bool marker, bool multiple)
{
    QWidget *control = m_control;
    const bool shown = !VLSelectionMarkers::isMarker(value) && !bindingValueIsNone(value);
    // Setters such as a slider's setValue emit change signals; while this is set, the handlers
    // from connectControl drop them.
    m_updatingControl = true;
    // Without a usable value a widget ends up disabled, yet not hidden.
    if (m_binding == QLatin1String("enabled")) {
        control->setEnabled(shown && value.toBool());
    } else if (m_binding == QLatin1String("hidden")) {
        control->setHidden(shown && value.toBool());
    } else if (m_binding == QLatin1String("selectedTag")) {
        // findData gives -1 for a tag that no item has, which clears the choice just as a missing
        // value does.
        if (auto *popUp = qobject_cast<QComboBox *>(control))
            popUp->setCurrentIndex(shown ? popUp->findData(value.toInt()) : -1);
    } else if (auto *field = qobject_cast<VLNumberField *>(control)) {
        // A field being edited is left alone, so a change in the model does not overwrite what the
        // user is typing.
        if (!field->isEditing()) {
            field->setText(shown ? field->stringForNumber(value.toDouble()) : QString());
            field->setPlaceholderText(!marker    ? QString()
                                      : multiple ? VLLocalizedString("Multiple Values")
                                                 : VLLocalizedString("No Selection"));
        }
    } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
        // Mixed comes either from a value of -1 or from several differing values without a
        // placeholder; no value at all gives unchecked.
        const int state = shown ? value.toInt() : (multiple ? -1 : 0);
        // The third state is allowed only while mixed, so ordinary clicks switch between on and
        // off.
        check->setTristate(state == -1);
        check->setCheckState(state == -1 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        // Sliders hold whole numbers: 12.6 is shown as 13, and no value moves the knob to the
        // minimum.
        slider->setValue(shown ? qRound(value.toDouble()) : slider->minimum());
    } else if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(control)) {
        doubleSpin->setValue(shown ? value.toDouble() : doubleSpin->minimum());
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        spin->setValue(shown ? qRound(value.toDouble()) : spin->minimum());
    } else if (auto *well = qobject_cast<VLTextureImageView *>(control)) {
        well->setImage(shown ? value.value<QImage>() : QImage());
    } else if (auto *colorWell = qobject_cast<VLThemedColorwell *>(control)) {
        colorWell->setThemedColor(shown && value.canConvert<VLThemedColor>()
                                      ? std::optional<VLThemedColor>(value.value<VLThemedColor>())
                                      : std::nullopt);
    } else {
        VLLogWarn(QStringLiteral("No way to show a value in a %1")
                      .arg(QString::fromLatin1(control->metaObject()->className())));
    }
    m_updatingControl = false;
}

// Only "selectedTag" and "value" bindings write back; others return without a connection. The
// binding is the context of each connection, so they end with it.
void VLBinding::connectControl()
{
    QWidget *control = m_control;
    const auto write = [this](const QVariant &value) {
        if (!m_updatingControl)
            writeControlValue(value);
    };
    if (m_binding == QLatin1String("selectedTag")) {
        // activated is emitted for a user's choice and not by setCurrentIndex. The item's tag is
        // written, not its position.
        if (auto *popUp = qobject_cast<QComboBox *>(control))
            connect(popUp, &QComboBox::activated, this, [popUp, write](int index) { write(popUp->itemData(index)); });
        return;
    }
    if (m_binding != QLatin1String("value"))
        return;
    if (auto *check = qobject_cast<QCheckBox *>(control)) {
        // clicked comes from the user, not from setChecked, so the correction inside does not
        // cause a second write. A mixed box moves to checked, which writes 1.
        connect(check, &QCheckBox::clicked, this, [check, write](bool checked) {
            // A click on a mixed box sets every object.
            check->setTristate(false);
            check->setChecked(checked);
            write(checked ? 1 : 0);
        });
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        // A drag writes once, when the knob is let go.
        connect(slider, &QAbstractSlider::valueChanged, this, [slider, write](int value) {
            // Keys and the wheel change the value with the knob up, so they write at once.
            if (!slider->isSliderDown())
                write(value);
        });
        connect(slider, &QAbstractSlider::sliderReleased, this, [slider, write] { write(slider->value()); });
    } else if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(control)) {
        // Signalled on Return or loss of focus, so typing does not write a value for each digit.
        connect(doubleSpin, &QDoubleSpinBox::editingFinished, this,
                [doubleSpin, write] { write(doubleSpin->value()); });
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        connect(spin, &QSpinBox::editingFinished, this, [spin, write] { write(spin->value()); });
    }
    // Number fields, texture wells and colour wells write through the
    // binding themselves.
}

void VLBinding::writeControlValue(const QVariant &controlValue)
{
    if (!m_observed)
        return;
    QVariant value = controlValue;
    if (m_transformer) {
        // A transformer that works one way makes the binding read-only: the input is dropped and
        // the model keeps its value.
        if (!m_transformer->allowsReverseTransformation())
            return;
        value = m_transformer->reverseTransformedValue(controlValue);
    }
    m_observed->setValueForKeyPath(value, m_keyPath);
}

void VLBinding::controlDidBeginEditing()
{
    // Repeated calls within one edit tell the controller only once.
    if (m_editing)
        return;
    m_editing = true;
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(m_observed.data()))
        subset->objectDidBeginEditing(this);
}

void VLBinding::controlDidEndEditing()
{
    if (!m_editing)
        return;
    // Reset before the controller is told, so a call back into this method returns at once.
    m_editing = false;
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(m_observed.data()))
        subset->objectDidEndEditing(this);
}

void VLBinding::commitEditing()
{
    if (auto *field = qobject_cast<VLNumberField *>(m_control.data())) {
        // endEditing is tried only when an edit is open, and a false result means the field
        // refused the text.
        if (field->isEditing() && !field->endEditing()) {
            // A refused edit is dropped: the new content shows its own value.
            field->cancelEditing();
            controlDidEndEditing();
        }
        return;
    }
    // Other controls hold no pending text here, so closing the edit is enough.
    controlDidEndEditing();
}
