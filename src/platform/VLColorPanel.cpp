/*
 * Carries a picked colour from one shared chooser dialog to whoever takes it. A pick arrives
 * through the dialog's change signal, goes out as colorChanged, is offered to the responder for
 * changeColor:, and otherwise falls to the front well of a process-wide list, which stores it and
 * invokes its action by name through the target's meta-object. Activating a well runs the other
 * way and puts its colour into the panel; one flag in the panel and one in the well keep that from
 * coming back as a pick.
 */
#include "platform/VLColorPanel.h"

#include "platform/VLLogger.h"
#include "platform/VLPanelResponder.h"

#include <QApplication>
#include <QColorDialog>
#include <QMetaMethod>
#include <QPainter>

VL_LOGGER(VLColorPanel)

namespace {

// The active wells, most recently activated first.
QList<QPointer<VLColorWell>> &activeWellList()
{
    // Holds guarded pointers, so a destroyed well reads as null here until activeColorWells drops
    // it.
    static QList<QPointer<VLColorWell>> wells;
    return wells;
}

} // namespace

// --- Panel ---------------------------------------------------------------------------------------------

VLColorPanel::VLColorPanel(QObject *parent) : QObject(parent) {}

VLColorPanel *VLColorPanel::sharedColorPanel()
{
    static QPointer<VLColorPanel> panel;
    if (!panel)
        // Not the application's child: the panel and its dialog outlive the
        // application object (a widget must not go after it); the dialog
        // goes when the application quits.
        panel = new VLColorPanel(nullptr);
    return panel;
}

void VLColorPanel::setColor(const QColor &color)
{
    m_color = color;
    // The dialog reports a programmatic change by the same signal as a pick, so the flag makes the
    // handler in orderFront ignore it. For a pick the dialog already shows the colour, and the
    // comparison leaves it alone.
    if (m_dialog && m_dialog->currentColor() != color) {
        m_settingColor = true;
        m_dialog->setCurrentColor(color);
        m_settingColor = false;
    }
}

void VLColorPanel::chooseColor(const QColor &color)
{
    setColor(color);
    emit colorChanged(color);
    sendChangeColor();
}

void VLColorPanel::sendChangeColor()
{
    // A responder that returns true ends the delivery. Otherwise the front well gets the colour,
    // unless it is just putting its own into the panel.
    if (VLPanelResponder *responder = VLPanelResponder::responderForSelector(QStringLiteral("changeColor:"))) {
        if (responder->changeColor(this))
            return;
    }
    const QList<VLColorWell *> wells = VLColorWell::activeColorWells();
    if (!wells.isEmpty() && !wells.first()->isActivating())
        wells.first()->takeColorFromPanel(m_color);
}

void VLColorPanel::setAccessoryView(QWidget *view)
{
    VLPanelResponder::replacePanelAccessory(m_dialog, m_accessoryView, view);
}

void VLColorPanel::setShowsAlpha(bool shows)
{
    m_showsAlpha = shows;
    if (m_dialog)
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, shows);
}

void VLColorPanel::orderFront()
{
    VLPanelResponder::noteServedWindow();
    // Also rebuilds a dialog that has been destroyed, from the colour and alpha choice kept in the
    // panel.
    if (!m_dialog) {
        m_dialog = new QColorDialog(m_color);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        m_dialog->setWindowTitle(QObject::tr("Colors"));
        // setOptions replaces the whole option set, so the alpha option has to be set after it.
        // With no buttons there is nothing to confirm: a change of the current colour already
        // counts as a pick.
        m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        m_dialog->setOption(QColorDialog::ShowAlphaChannel, m_showsAlpha);
        if (m_accessoryView)
            VLPanelResponder::addAccessoryToPanelDialog(m_dialog, m_accessoryView);
        // A panel: it never takes the keyboard from the window it serves
        // for longer than the user works in it.
        VLPanelResponder::preparePanelDialog(m_dialog);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor &color) {
            if (!m_settingColor)
                chooseColor(color);
        });
    }
    m_dialog->show();
    m_dialog->raise();
}

void VLColorPanel::close()
{
    if (m_dialog)
        m_dialog->hide();
}

bool VLColorPanel::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

// --- Well ----------------------------------------------------------------------------------------------

VLColorWell::VLColorWell(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(false);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_active)
            deactivate();
        else
            activate(!(QApplication::keyboardModifiers() & Qt::ShiftModifier));
    });
}

VLColorWell::~VLColorWell()
{
    activeWellList().removeAll(this);
}

void VLColorWell::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

namespace {

// Turns "updateFillColor:" into "updateFillColor", the form in which the meta-object lists a
// method; a name without the colon passes unchanged.
QByteArray methodNameOfAction(const QString &action)
{
    QByteArray name = action.toLatin1();
    if (name.endsWith(':'))
        name.chop(1);
    return name;
}

} // namespace

bool VLColorWell::sendAction(const QVariant &value)
{
    return sendActionTo(m_target, m_action, value);
}

bool VLColorWell::targetHasMethod(const QObject *target, const QString &action)
{
    if (!target || action.isEmpty())
        return false;
    const QByteArray name = methodNameOfAction(action);
    const QMetaObject *meta = target->metaObject();
    // Matches by name alone, inherited methods included. sendActionTo also looks at the
    // parameters, so true here does not promise that a call will go through.
    for (int i = 0; i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

bool VLColorWell::sendActionTo(QObject *target, const QString &action, const QVariant &value)
{
    if (!target || action.isEmpty())
        return false;
    const QByteArray name = methodNameOfAction(action);
    const QMetaObject *meta = target->metaObject();
    // Overloads are tried in meta-object order, and the first that takes one QVariant or nothing
    // is called. The direct connection runs it before this returns; the result tells whether the
    // call was made, not what the method answered.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name)
            continue;
        if (method.parameterCount() == 1 && method.parameterMetaType(0) == QMetaType::fromType<QVariant>())
            return method.invoke(target, Qt::DirectConnection, Q_ARG(QVariant, value));
        if (method.parameterCount() == 0)
            return method.invoke(target, Qt::DirectConnection);
    }
    VLLogWarn(QStringLiteral("The colour well's target has no action %1").arg(action));
    return false;
}

void VLColorWell::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_active)
        deactivateAllColorWells();
}

void VLColorWell::activate(bool exclusive)
{
    if (exclusive) {
        // activeColorWells hands out a copy, so deactivate can take wells out of the shared list
        // during the loop.
        for (VLColorWell *well : activeColorWells()) {
            if (well != this)
                well->deactivate();
        }
    }
    auto &wells = activeWellList();
    // Removing first keeps a reactivated well from being listed twice. With A and B listed,
    // activate(false) on C gives C, A, B; activate(true) on A then leaves A alone.
    wells.removeAll(this);
    wells.prepend(this);
    m_active = true;
    // Showing our colour in the panel is no choice of the user's.
    m_activating = true;
    VLColorPanel *panel = VLColorPanel::sharedColorPanel();
    panel->setColor(m_color);
    panel->orderFront();
    m_activating = false;
    update();
}

void VLColorWell::deactivate()
{
    // Comes before the early return, so the well leaves the list even if its flag is already off.
    activeWellList().removeAll(this);
    if (!m_active)
        return;
    m_active = false;
    update();
}

QList<VLColorWell *> VLColorWell::activeColorWells()
{
    QList<VLColorWell *> result;
    auto &wells = activeWellList();
    wells.removeAll(nullptr);
    for (const QPointer<VLColorWell> &well : wells)
        result.append(well.data());
    return result;
}

void VLColorWell::deactivateAllColorWells()
{
    for (VLColorWell *well : activeColorWells())
        well->deactivate();
}

void VLColorWell::takeColorFromPanel(const QColor &color)
{
    // The colour is stored first because the default actionValue reads it. An unchanged colour
    // makes setColor return early, but the action is still sent.
    setColor(color);
    sendAction(actionValue());
}

void VLColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A one-pixel outline reaches one pixel past the rectangle's size, so the frame is made one
    // smaller. At 44 by 23 it is 43 by 22, and the colour fills 36 by 15, three pixels inside the
    // outline on each side.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(m_active ? QPalette::Highlight : QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRect(frame);
    painter.fillRect(frame.adjusted(4, 4, -3, -3), m_color);
}
