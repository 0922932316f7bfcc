/*
 * Finds the object that should take a command from the shared panels. The search starts at the
 * focused widget, or at the focus widget of the remembered window while a panel is active, and
 * looks through graphics views to the widget really being edited. From there it walks from widget
 * to widget, collecting responders in order. The registrations and the remembered window live in
 * function-local statics shared by the whole process. noteServedWindow has to run before a panel
 * becomes active, because afterwards the application reports the panel instead.
 */
#include "platform/VLPanelResponder.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace {

struct RegisteredResponder
{
    // A plain pointer that cannot tell when its target dies, so it is used only while `object` is
    // still set. Registering a null object therefore leaves the entry without effect.
    VLPanelResponder *responder = nullptr;
    QPointer<QObject> object;
};

QHash<QWidget *, RegisteredResponder> &registeredResponders()
{
    static QHash<QWidget *, RegisteredResponder> responders;
    return responders;
}

const char *const kNextResponderProperty = "vlNextPanelResponder";

// Views and the widgets they hand their keys to.
QHash<const QWidget *, QPointer<QWidget>> &keyTargets()
{
    static QHash<const QWidget *, QPointer<QWidget>> targets;
    return targets;
}

// A live registration wins over the widget's own base class. When the registered object is gone,
// the widget itself is tried by cast, which gives null for a widget that is no responder.
VLPanelResponder *responderOfWidget(QWidget *widget)
{
    auto &responders = registeredResponders();
    const auto it = responders.constFind(widget);
    if (it != responders.constEnd()) {
        if (it->object)
            return it->responder;
    }
    return dynamic_cast<VLPanelResponder *>(widget);
}

// A null next responder is stored as a valid variant holding a null pointer, so it too falls
// through to the parent widget.
QWidget *nextResponderOfWidget(QWidget *widget)
{
    const QVariant next = widget->property(kNextResponderProperty);
    if (next.isValid()) {
        if (auto *object = next.value<QObject *>())
            return qobject_cast<QWidget *>(object);
    }
    return widget->parentWidget();
}

// Compares the whole window type rather than testing bits: Qt::Tool contains the bits of
// Qt::Dialog, and an ordinary dialog must still count as a window the panels can serve.
bool isPanelWindow(const QWidget *window)
{
    return window && (window->windowType() == Qt::Tool || window->windowType() == Qt::Popup);
}

// The window the panels serve: the active one, or, while a panel (or a
// popup) is active, the last window before it.
QPointer<QWidget> &servedWindowPointer()
{
    static QPointer<QWidget> window;
    return window;
}

void noteActiveWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (active && !isPanelWindow(active))
        servedWindowPointer() = active;
}

// The flag is set only once qApp exists, so a call made too early does nothing and a later one
// still connects, exactly once.
void trackActiveWindow()
{
    static bool tracking = false;
    if (tracking || !qApp)
        return;
    tracking = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { noteActiveWindow(); });
}

} // namespace

void VLPanelResponder::noteServedWindow()
{
    trackActiveWindow();
    noteActiveWindow();
}

QWidget *VLPanelResponder::servedWindow()
{
    return servedWindowPointer();
}

void VLPanelResponder::preparePanelDialog(QDialog *dialog)
{
    // The Tool type is also what isPanelWindow looks for, so a dialog prepared here never becomes
    // the served window. Changing window flags hides a visible widget, so prepare the dialog
    // before showing it.
    dialog->setWindowFlag(Qt::Tool, true);
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->setModal(false);
    QPointer<QDialog> guard(dialog);
    // Deletes the dialog while the application object still exists. With the dialog as context,
    // the connection ends if the dialog is deleted earlier.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog, [guard] { delete guard.data(); });
}

void VLPanelResponder::addAccessoryToPanelDialog(QDialog *dialog, QWidget *accessory)
{
    if (!dialog || !accessory)
        return;
    if (auto *box = qobject_cast<QBoxLayout *>(dialog->layout())) {
        box->addWidget(accessory, 0, Qt::AlignHCenter);
    } else if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        // rowCount() is the first row below the existing ones, and the accessory spans every
        // column so that it centres under the whole grid.
        grid->addWidget(accessory, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()), Qt::AlignHCenter);
    } else {
        // Without a box or grid layout the accessory is placed by hand. A 100x40 accessory in a
        // 300x200 dialog goes to x = (300 - 100) / 2 = 100, y = 200, and the dialog grows to
        // 300x240. The move must come before the resize, since it uses the old height as the top
        // edge.
        accessory->setParent(dialog);
        accessory->move((dialog->width() - accessory->width()) / 2, dialog->height());
        dialog->resize(dialog->width(), dialog->height() + accessory->height());
    }
    accessory->show();
}

void VLPanelResponder::replacePanelAccessory(QDialog *dialog, QPointer<QWidget> &current, QWidget *view)
{
    if (current == view)
        return;
    // An accessory that has since been moved to another parent is no longer this dialog's to hide.
    if (current && dialog && current->parent() == dialog)
        current->hide();
    current = view;
    if (dialog && view)
        addAccessoryToPanelDialog(dialog, view);
}

void VLPanelResponder::setResponderForWidget(QWidget *widget, VLPanelResponder *responder, QObject *responderObject)
{
    if (!widget)
        return;
    auto &responders = registeredResponders();
    if (!responder) {
        responders.remove(widget);
        return;
    }
    responders.insert(widget, {responder, responderObject});
    // By the time destroyed() is sent the widget part is gone, so the pointer serves only as a
    // key. Removing the entry keeps a later widget at the same address from inheriting the
    // responder.
    QObject::connect(widget, &QObject::destroyed, [widget] { registeredResponders().remove(widget); });
}

void VLPanelResponder::setKeyTargetOfView(QWidget *view, QWidget *target)
{
    if (!view)
        return;
    if (target)
        keyTargets().insert(view, target);
    else
        keyTargets().remove(view);
}

void VLPanelResponder::setNextResponder(QWidget *widget, QWidget *next)
{
    if (widget)
        widget->setProperty(kNextResponderProperty, QVariant::fromValue<QObject *>(next));
}

QWidget *VLPanelResponder::firstResponder()
{
    noteServedWindow();
    QWidget *focus = QApplication::focusWidget();
    // The panels work for the window behind them: its focused widget.
    if (!focus || isPanelWindow(focus->window())) {
        QWidget *served = servedWindowPointer();
        focus = served ? served->focusWidget() : nullptr;
    }
    // A widget inside a scene proxy has the focus of the view showing it.
    for (int depth = 0; depth < 4; ++depth) {
        // A key target goes before the scene's focus item. The loop then looks again from the
        // target, which may itself be a view; four steps at most, so targets that point at each
        // other cannot loop forever.
        if (const QWidget *target = focus ? keyTargets().value(focus).data() : nullptr) {
            focus = const_cast<QWidget *>(target);
            continue;
        }
        auto *view = qobject_cast<QGraphicsView *>(focus);
        if (!view && focus && focus->parentWidget())
            view = qobject_cast<QGraphicsView *>(focus->parentWidget()); // the viewport
        QGraphicsScene *scene = view ? view->scene() : nullptr;
        QGraphicsItem *item = scene ? scene->focusItem() : nullptr;
        // focusItem() gives a plain QGraphicsItem, which qobject_cast cannot take; isWidget()
        // makes the static_cast to QGraphicsWidget valid first.
        QGraphicsProxyWidget *proxy = item && item->isWidget()
                                          ? qobject_cast<QGraphicsProxyWidget *>(static_cast<QGraphicsWidget *>(item))
                                          : nullptr;
        if (!proxy || !proxy->widget())
            break;
        QWidget *inner = proxy->widget()->focusWidget();
        focus = inner ? inner : proxy->widget();
    }
    return focus;
}

QList<VLPanelResponder *> VLPanelResponder::responderChain()
{
    QList<VLPanelResponder *> chain;
    QList<QWidget *> seen;
    // setNextResponder can link widgets into a ring, so the walk stops at the first widget met
    // twice: A to B to A yields A and B. Widgets without a responder are passed over but still
    // lead on.
    for (QWidget *widget = firstResponder(); widget && !seen.contains(widget); widget = nextResponderOfWidget(widget)) {
        seen.append(widget);
        if (VLPanelResponder *responder = responderOfWidget(widget))
            chain.append(responder);
    }
    return chain;
}

VLPanelResponder *VLPanelResponder::responderForSelector(const QString &selector)
{
    for (VLPanelResponder *responder : responderChain()) {
        if (responder->respondsToPanelSelector(selector))
            return responder;
    }
    return nullptr;
}
