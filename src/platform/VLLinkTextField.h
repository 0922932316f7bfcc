#pragma once

#include "platform/VLAttributedString.h"

#include <QList>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QTextDocument;
class VLLinkTextField;

// Handles the links of a link text field before the desktop does.
class VLLinkTextFieldDelegate
{
public:
    virtual ~VLLinkTextFieldDelegate() = default;
    // True when the delegate has opened the link itself.
    virtual bool textField(VLLinkTextField *textField, const QUrl &openURL) = 0;
};

// A read-only text whose link runs can be clicked: the pointer turns into a
// pointing hand over the visible parts of links, a click (press and release
// over the same link) opens the link, through the delegate first, and with
// `canCopyURLs` a right click on a link offers "Copy URL".  The hyperlink and
// attachment editors show a topic's links in it.  Main thread only; the
// delegate is not owned and must outlive the field or be cleared.
class VLLinkTextField : public QWidget
{
    Q_OBJECT

public:
    explicit VLLinkTextField(QWidget *parent = nullptr);
    ~VLLinkTextField() override;

    // Shows the string; its links become clickable.
    void setAttributedStringValue(const VLAttributedString &value);
    void setStringValue(const QString &value);
    const VLAttributedString &attributedStringValue() const { return m_value; }

    bool canCopyURLs() const { return m_canCopyURLs; }
    void setCanCopyURLs(bool canCopyURLs) { m_canCopyURLs = canCopyURLs; }
    VLLinkTextFieldDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLLinkTextFieldDelegate *delegate) { m_delegate = delegate; }

    // Where the text is drawn, in the field's coordinates.
    QRect textArea() const;
    // The pointing-hand rectangles: the links' glyph rectangles cut to the
    // text area and to the part of the field its parents leave visible.
    void resetCursorRects();
    const QList<QRect> &cursorRects() const { return m_cursorRects; }
    // The link under the point (field coordinates), or an empty URL.  A
    // link held as text is made a URL with the characters a URL cannot hold
    // escaped, so "#" reads "%23".
    QUrl urlAtMouse(const QPointF &point) const;
    // The "Copy URL" menu for a point over a link while `canCopyURLs`;
    // otherwise none.  The caller owns the menu.
    QMenu *menuForEvent(const QPoint &point);
    // Writes the item's URL to the clipboard as a URL and as its text.
    void copyURL(QAction *item);
    // The text's layout, made on first need.
    QTextDocument *URLStorage() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void openURL(const QUrl &url);
    // The link's glyph rectangles in the field's coordinates, cut to the
    // text area.
    QList<QRectF> linkRects(const VLRange &range) const;

    VLAttributedString m_value;
    mutable std::unique_ptr<QTextDocument> m_URLStorage;
    QUrl m_clickedURL;
    bool m_canCopyURLs = false;
    VLLinkTextFieldDelegate *m_delegate = nullptr;
    QList<QRect> m_cursorRects;
};
