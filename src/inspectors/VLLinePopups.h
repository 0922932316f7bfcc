#pragma once

#include <QComboBox>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

// The picture pop-ups of the line tab: the dash pop-up draws each of the 25
// dash patterns ('a' solid to 'y'), the two terminator pop-ups each of the
// 31 terminator kinds at their end of a sample line.  Each is a QComboBox
// whose items carry their code as data (the letter's code, the terminator
// number), so the ordinary "selectedTag" binding serves them; the list and
// the button's face are drawn by the item views below.  Main thread only.

// What the item views of the picture pop-ups share: the item they stand
// for (its index in the pop-up), the pop-up itself (none for the copy that
// draws a button's face), and the highlight of the list.  A click on an item
// view selects its item and closes the list.
class VLLinePopupMenuView : public QWidget
{
    Q_OBJECT

public:
    explicit VLLinePopupMenuView(const QRect &frame = {}, QWidget *parent = nullptr);

    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    int myMenuItem() const { return m_myMenuItem; }
    void setMyMenuItem(int index) { m_myMenuItem = index; }
    QComboBox *myPopupButton() const { return m_myPopupButton; }
    void setMyPopupButton(QComboBox *button) { m_myPopupButton = button; }
    // Whether the item is the pop-up's selected one.
    bool isChosen() const;

    virtual void draw(QPainter &painter, QSizeF size) const = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_highlighted = false;
    int m_myMenuItem = -1;
    QPointer<QComboBox> m_myPopupButton;
};

// One dash item: the pattern's letter at the right, a check mark at the
// left for the pop-up's selected item, and a sample line drawn with the
// letter's dash pattern.  An item view without a pop-up (the button face's
// copy) starts its line at x = 10 and shows no check mark.
class VLLineDashPopupMenuView : public VLLinePopupMenuView
{
    Q_OBJECT

public:
    using VLLinePopupMenuView::VLLinePopupMenuView;

    char requiredIdentifier() const { return m_requiredIdentifier; }
    void setRequiredIdentifier(char letter) { m_requiredIdentifier = letter; }
    // The same item without a pop-up button.
    VLLineDashPopupMenuView *copy() const;

    // Draws an item of that size at the painter's origin.
    static void drawItem(QPainter &painter, QSizeF size, char letter, bool highlighted, bool withPopup, bool checked);
    void draw(QPainter &painter, QSizeF size) const override;

private:
    char m_requiredIdentifier = 'a';
};

// One terminator item: the number at the right, the check mark, a sample
// line from x0 (20.5 with a pop-up, else 10.5) to W - 25 with the
// terminator at its start or end, and with a pop-up a dotted guide where the
// line ends on the terminator's side.
class VLLineTerminatorPopupMenuView : public VLLinePopupMenuView
{
    Q_OBJECT

public:
    using VLLinePopupMenuView::VLLinePopupMenuView;

    int terminator() const { return m_terminator; }
    void setTerminator(int terminator) { m_terminator = terminator; }
    bool terminatorAtStart() const { return m_terminatorAtStart; }
    void setTerminatorAtStart(bool atStart) { m_terminatorAtStart = atStart; }

    static void drawItem(QPainter &painter, QSizeF size, int terminator, bool atStart, bool highlighted, bool withPopup,
                         bool checked);
    void draw(QPainter &painter, QSizeF size) const override;

private:
    int m_terminator = 0;
    bool m_terminatorAtStart = false;
};

// The pop-up of the 25 dash patterns: items tagged 97 ('a') to 121 ('y').
class VLLineDashPopupButton : public QComboBox
{
    Q_OBJECT

public:
    explicit VLLineDashPopupButton(QWidget *parent = nullptr);
    // Empties the pop-up and adds the 25 items.
    void buildItems();
    // The view that paints the selected pattern on the face (a copy: no
    // pop-up button).
    VLLineDashPopupMenuView *theDrawingView() const { return m_drawingView; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VLLineDashPopupMenuView *m_drawingView = nullptr;
};

// The pop-up of the 31 terminator kinds: items tagged 0 to 30.
class VLLineTerminatorPopupButton : public QComboBox
{
    Q_OBJECT

public:
    explicit VLLineTerminatorPopupButton(QWidget *parent = nullptr);
    bool terminatorAtStart() const { return m_terminatorAtStart; }
    void setTerminatorAtStart(bool atStart);
    void buildItems();
    VLLineTerminatorPopupMenuView *theDrawingView() const { return m_drawingView; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VLLineTerminatorPopupMenuView *m_drawingView = nullptr;
    bool m_terminatorAtStart = false;
};

// The small pictures of the cap and join pop-ups: a black stroke with a
// white one-point copy over it, so the cap or join shows as an outline.
namespace VLLinePictures {

// Cap 0 "Butt" 20 × 7, 1 "Round" and 2 "Square" 25 × 8.
QImage capPicture(int capStyle);
// Join 0 "Miter", 1 "Round", 2 "Bevel", each 20 × 12.
QImage joinPicture(int joinStyle);

} // namespace VLLinePictures
