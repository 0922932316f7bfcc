#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QColorDialog>
class VLColorWell;

// The application's one colour panel: a non-modal colour chooser.  Each
// colour the user picks is sent as "changeColor:" along the responder chain
// (VLPanelResponder); when nobody there takes it, the active colour well
// takes it.  The dialog itself is made when the panel is first shown.
class VLColorPanel : public QObject
{
    Q_OBJECT

public:
    static VLColorPanel *sharedColorPanel();

    QColor color() const { return m_color; }
    // Shows the colour without sending it anywhere.
    void setColor(const QColor &color);
    // The user's choice: sets the colour and sends it on.
    void chooseColor(const QColor &color);

    void orderFront();
    void close();
    bool isVisible() const;
    // The chooser, once shown.
    QColorDialog *dialog() const { return m_dialog; }

    // A view shown under the chooser (the panel's dialog owns it once shown).
    void setAccessoryView(QWidget *view);
    QWidget *accessoryView() const { return m_accessoryView; }
    // Whether the chooser offers an opacity control.
    void setShowsAlpha(bool shows);
    bool showsAlpha() const { return m_showsAlpha; }

signals:
    void colorChanged(const QColor &color);

private:
    explicit VLColorPanel(QObject *parent);
    void sendChangeColor();

    QColor m_color = Qt::black;
    QPointer<QColorDialog> m_dialog;
    QPointer<QWidget> m_accessoryView;
    bool m_settingColor = false;
    bool m_showsAlpha = true;
};

// A well showing a colour.  Clicking it activates it: it takes over the
// colour panel, which then shows the well's colour, and each colour the
// panel sends while the well is active becomes the well's colour and is sent
// as the well's action to its target.  Activating a well without the Shift
// key deactivates the others.
//
// The action is the name of a method of the target, invoked with the colour
// as a QVariant (what derived wells put there: a themed colour, say).
class VLColorWell : public QAbstractButton
{
    Q_OBJECT

public:
    explicit VLColorWell(QWidget *parent = nullptr);
    ~VLColorWell() override;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QObject *target() const { return m_target; }
    QString action() const { return m_action; }
    void setTarget(QObject *target) { m_target = target; }
    void setAction(const QString &action) { m_action = action; }
    // Invokes the action on the target with the value; false when there is
    // no target or it has no such method.
    bool sendAction(const QVariant &value);
    // The same for any target and action ("updateFillColor:" names the
    // target's method updateFillColor taking a QVariant, or taking nothing).
    static bool sendActionTo(QObject *target, const QString &action, const QVariant &value);
    // Whether the target has a method of that name.
    static bool targetHasMethod(const QObject *target, const QString &action);

    bool isActive() const { return m_active; }
    // True while the well is taking over the colour panel.
    bool isActivating() const { return m_activating; }
    virtual void activate(bool exclusive);
    virtual void deactivate();

    // Whether the well makes its value of a panel colour itself (a themed
    // well keeps its colour-set reference when handed the colour it
    // resolves to); a responder that intercepts the panel's colours then
    // hands them to takePanelColor instead of setting and sending them.
    virtual bool takesPanelColorsItself() const { return false; }
    void takePanelColor(const QColor &color) { takeColorFromPanel(color); }

    // The active wells, the one that owns the colour panel first.
    static QList<VLColorWell *> activeColorWells();
    static void deactivateAllColorWells();

    QSize sizeHint() const override { return {44, 23}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The panel's colour for this well: by default the colour itself.
    virtual void takeColorFromPanel(const QColor &color);
    virtual QVariant actionValue() const { return QVariant::fromValue(m_color); }
    void setActivating(bool activating) { m_activating = activating; }
    // A disabled active well ends every active well.
    void changeEvent(QEvent *event) override;

private:
    friend class VLColorPanel;
    QColor m_color = Qt::black;
    QPointer<QObject> m_target;
    QString m_action;
    bool m_active = false;
    bool m_activating = false;
};
