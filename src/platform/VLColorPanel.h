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

signals:
    void colorChanged(const QColor &color);

private:
    explicit VLColorPanel(QObject *parent);
    void sendChangeColor();

    QColor m_color = Qt::black;
    QPointer<QColorDialog> m_dialog;
    bool m_settingColor = false;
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

    bool isActive() const { return m_active; }
    // True while the well is taking over the colour panel.
    bool isActivating() const { return m_activating; }
    void activate(bool exclusive);
    void deactivate();

    // The active wells, the one that owns the colour panel first.
    static QList<VLColorWell *> activeColorWells();
    static void deactivateAllColorWells();

    QSize sizeHint() const override { return {44, 23}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The panel's colour for this well: by default the colour itself.
    virtual void takeColorFromPanel(const QColor &color);
    virtual QVariant actionValue() const { return QVariant::fromValue(m_color); }

private:
    friend class VLColorPanel;
    QColor m_color = Qt::black;
    QPointer<QObject> m_target;
    QString m_action;
    bool m_active = false;
    bool m_activating = false;
};
