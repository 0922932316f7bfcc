#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

class QColor;
class QDialog;
class QObject;
class QWidget;
class VLColorPanel;
class VLFontManager;

// What the shared colour and font panels talk to: the first responder (the
// focused widget, or the widget focused inside a scene's proxy) and then the
// widgets it hands on to, each asked in turn until one takes the command.
// A widget answers by deriving from this beside QWidget, or by having a
// responder registered for it (a helper object acting for a widget it does
// not own, such as a canvas's keyboard).
class VLPanelResponder
{
public:
    virtual ~VLPanelResponder() = default;
    // The colour panel's colour changed; whether it was taken.
    virtual bool changeColor(VLColorPanel *sender)
    {
        (void)sender;
        return false;
    }
    // The font panel's font changed; whether it was taken.
    virtual bool changeFont(VLFontManager *sender)
    {
        (void)sender;
        return false;
    }
    // Whether a panel command ("changeColor:", "changeFont:",
    // "setAutomaticThemedColor") is answered now.
    virtual bool respondsToPanelSelector(const QString &selector) const
    {
        return selector == QStringLiteral("changeColor:") || selector == QStringLiteral("changeFont:");
    }
    // Which face, size and collection controls the font panel shows (7 all).
    virtual int validModesForFontPanel() const { return 7; }
    // A themed value chosen in a colour grid or the font panel's slots:
    // "setThemedColor:" (a themed colour in the value), "setThemedFont:" (a
    // shared themed font) or "setAutomaticThemedColor" (no value).  Asked
    // only of a responder answering the selector; whether it was taken.
    virtual bool takeThemedValue(const QString &selector, const QVariant &value)
    {
        (void)selector;
        (void)value;
        return false;
    }

    // A responder acting for `widget` (not owned; forgotten with either).
    static void setResponderForWidget(QWidget *widget, VLPanelResponder *responder, QObject *responderObject);
    // The widget that comes after `widget` in the chain; its parent widget
    // when none is set (an editor inside a scene proxy has none).
    static void setNextResponder(QWidget *widget, QWidget *next);
    // A view that hands its keys to a widget shown outside its scene (an
    // editor drawn over it) has that widget answer for it; null forgets.
    static void setKeyTargetOfView(QWidget *view, QWidget *target);
    // The focused widget, looking into the focused proxy of a graphics view
    // and through a view to the widget it hands its keys to.
    // While a panel is the active window: the focused widget of the window
    // that was active before it.
    static QWidget *firstResponder();
    // Remembers the active window as the one the panels serve (the panels
    // call it before they show).
    static void noteServedWindow();
    // The window the panels serve (the last active window that is no panel).
    static QWidget *servedWindow();
    // Makes a panel's dialog a tool window that shows without taking the
    // keyboard, is not modal, and goes when the application quits.
    static void preparePanelDialog(QDialog *dialog);
    // Puts a view under the chooser of a panel's dialog; the dialog owns it.
    static void addAccessoryToPanelDialog(QDialog *dialog, QWidget *accessory);
    // A panel's accessory `current` becomes `view`: the old one is hidden,
    // the new one shown under the chooser once the dialog exists.
    static void replacePanelAccessory(QDialog *dialog, QPointer<QWidget> &current, QWidget *view);
    // The responders from the first responder on, in order.
    static QList<VLPanelResponder *> responderChain();
    // The first in the chain that answers the selector, or null.
    static VLPanelResponder *responderForSelector(const QString &selector);
};
