#pragma once

#include "inspectors/VLNumberField.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QComboBox;
class QPushButton;
class QSlider;
class QWidget;
class VLDTopicMapView;
class VLDTopicNode;
class VLMTopicNodeViewModel;
class VLObject;
class VLSubsetArrayController;

// The base of every inspector tab.  A tab is made from its registration
// dictionary ("class", "identifier", "image", "order", "tabImage",
// "visible") by the class registered under its "class"; its widgets are
// built on the first inspectorView() (loadInterface), and its controls bind
// to filtered keys of its boundInspectedObjectsController.  The panels hand
// it what the front document window inspects through inspectObjects().
//
// Owned by its group's panel; main thread only.  A tab is the delegate of
// its number fields: an emptied field stays in editing with the bound value
// shown again, an entry beyond the formatter's bounds is clamped.
class VLInspector : public QObject, public VLNumberFieldDelegate
{
    Q_OBJECT

public:
    // An item of a tab's pop-up: its tag (the stored code), title and image.
    struct PopUpItem
    {
        int tag;
        const char *title;
        const char *image;
    };

    using Maker = std::function<std::unique_ptr<VLInspector>(const QVariantMap &description)>;

    explicit VLInspector(const QVariantMap &description);
    ~VLInspector() override;

    // Tab classes by name; a tab description naming no registered class
    // makes no tab.
    static void registerInspectorClass(const QString &className, Maker maker);
    static bool isInspectorClassRegistered(const QString &className);
    static std::unique_ptr<VLInspector> makeInspector(const QVariantMap &tabDescription);

    const QVariantMap &description() const { return m_description; }
    QString identifier() const;
    QString inspectorClassName() const;

    // The tab's content, built on first use.
    QWidget *inspectorView();
    QWidget *inspectorContentView() const { return m_inspectorContentView; }
    VLSubsetArrayController *boundInspectedObjectsController() const { return m_controller.get(); }

    // Builds the objects the tab edits from the inspected objects, hands them
    // to the controller (pending edits committed first), then refreshes.
    virtual void inspectObjects(const QList<std::shared_ptr<VLObject>> &objects);
    // Which inspected objects reach inspectObjects: all of them.
    virtual bool inspectedObjectsPredicate(const VLObject *object) const;
    virtual bool shouldBeDimmed() const { return false; }

    bool controlTextShouldEndEditing(VLNumberField *control) override;

protected:
    // Builds the content view and binds its controls.
    virtual QWidget *loadInterface() = 0;
    // The object the tab edits for one inspected object, or none.  The
    // common rule: a topic node that is no link line gives its view record.
    virtual std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const;
    // The tab's own refresh after the content changed.
    virtual void refresh() {}
    // Commits pending edits and sets the same content again, so that every
    // bound control re-reads (after a revert).
    void setContentAgain();

    // A number field with the formatter's bounds and decimals, this tab as
    // its delegate, bound to a filtered key of the controller.
    VLNumberField *makeNumberField(const QString &filteredKey, std::optional<double> minimum,
                                   std::optional<double> maximum, int decimals, QWidget *parent);
    static QString filteredKeyPath(const QString &filteredKey);
    // A pop-up of the items (images and localised titles, each item's data
    // its tag) whose selected tag is bound to a filtered key.
    QComboBox *makeTagPopUp(const QString &objectName, const QList<PopUpItem> &items, const QString &filteredKey,
                            QWidget *parent);
    // A horizontal slider of whole numbers, bound to a filtered key; a drag
    // writes once, when the knob is let go.
    QSlider *makeSlider(const QString &filteredKey, int minimum, int maximum, QWidget *parent);
    // Empties the pop-up and adds the items in order.
    static void fillPopUp(QComboBox *popUp, const QList<PopUpItem> &items);
    // "Reset to Default", calling `revert` when clicked.
    QPushButton *makeResetButton(std::function<void()> revert, QWidget *parent);

    // The view model the selected canvas of the current document draws the
    // node with; none without a window, when another map is shown, or while
    // the map is still being bound.
    static VLMTopicNodeViewModel *viewModelInSelectedCanvas(const VLDTopicNode *node);
    // After a revert: when the record's own sub-record `group` ("fillStyle")
    // or the nearest ancestor's hands its values down, the children of the
    // record's node of the same type redraw `keyPath`.
    static void repaintInheritingChildren(const VLDTopicMapView *record, const QString &group, const QString &keyPath);
    // Sets none for each key the record holds a value of (in the order
    // given), so that the style cascade supplies the value again.
    static void clearOwnValues(VLObject *record, const QStringList &keys);

private:
    QVariantMap m_description;
    QPointer<QWidget> m_inspectorContentView;
    std::shared_ptr<VLSubsetArrayController> m_controller;
};
