#pragma once

#include "inspectors/VLSubsetArrayController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QWidget;
class VLObject;
class VLValueTransformer;

// What a binding shows for the markers and for no value, and the value
// transformer (found by its class name) between the model and the control.
struct VLBindingOptions
{
    QString valueTransformerName;
    QVariant noSelectionPlaceholder;
    QVariant multipleValuesPlaceholder;
    QVariant nullPlaceholder;
};

// A control's value bound to a key path of an object: the control shows the
// value (through the transformer, with the placeholders for the markers),
// re-reads it when the object announces a change of the key path, and
// writes what the user sets back through the key path.
//
// Bindings by name:
//   "value"        number fields (VLNumberField), sliders, spin boxes, check
//                  boxes (tri-state: -1 shows mixed), texture wells (an image),
//                  themed colour wells (a themed colour; no value shows black)
//   "selectedTag"  pop-ups (QComboBox): the item whose data is the tag
//   "enabled", "hidden"  any widget, one way (model to control)
//
// A binding is a child of its control and ends with it; unbinding ends the
// observation, which unregisters a filtered key of a VLSubsetArrayController.
// Re-reads after change notices are gathered into one per pass of the
// event loop.  Main thread only.
class VLBinding : public QObject, public VLEditorCommitting
{
    Q_OBJECT

public:
    ~VLBinding() override;

    static VLBinding *bind(QWidget *control, const QString &binding, VLObject *observedObject,
                           const QString &observedKeyPath, const VLBindingOptions &options = {});
    static void unbind(QWidget *control, const QString &binding);
    // The control's binding of that name, or none.
    static VLBinding *infoForBinding(const QWidget *control, const QString &binding);

    QWidget *control() const { return m_control; }
    const QString &bindingName() const { return m_binding; }
    VLObject *observedObject() const { return m_observed; }
    const QString &observedKeyPath() const { return m_keyPath; }
    const VLBindingOptions &options() const { return m_options; }

    // The model's value as stored, before the transformer.
    QVariant boundValue() const;
    // The value the control shows: transformed, the placeholders applied.
    QVariant displayValue() const;
    // Shows the current value in the control now.
    void reread();
    // True while the binding itself is setting the control's value.
    bool isUpdatingControl() const { return m_updatingControl; }
    // Writes a value the control holds: reverse-transformed, then set at the
    // key path.
    void writeControlValue(const QVariant &controlValue);

    // A number field's edit in progress (VLEditorCommitting).
    void controlDidBeginEditing();
    void controlDidEndEditing();
    void commitEditing() override;

private:
    VLBinding(QWidget *control, const QString &binding, VLObject *observed, const QString &keyPath,
              const VLBindingOptions &options);
    void connectControl();
    void showInControl(const QVariant &value, bool marker, bool multiple);
    QVariant displayValueOf(const QVariant &raw) const;
    void scheduleReread();
    void endObserving();

    QPointer<QWidget> m_control;
    QString m_binding;
    QPointer<VLObject> m_observed;
    QString m_keyPath;
    VLBindingOptions m_options;
    std::shared_ptr<VLValueTransformer> m_transformer;
    bool m_updatingControl = false;
    bool m_rereadPending = false;
    bool m_editing = false;
    bool m_observing = false;
};
