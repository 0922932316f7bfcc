#pragma once

#include <QStringList>
#include <QTextEdit>

// A one-line field of text among rounded tokens: how a header or footer
// line is edited.  Its value is a list of items in the stored form of
// VLPrintTokens (a token as "<VLStringToken>name</VLStringToken>", text as
// itself).  A token is one character of the text, drawn as a rounded box
// with its localized name; it cannot be edited as text.
//
// Dragged or copied items travel as "VLDraggedToken" data (a property list
// of the items) with the plain text beside them; pasting plain text replaces
// the whole value.  Main thread only.
class VLTokenField : public QTextEdit
{
    Q_OBJECT
public:
    explicit VLTokenField(QWidget *parent = nullptr);

    // The items, text items trimmed and empty ones left out.
    QStringList tokensAsStrings() const;
    void setTokenStrings(const QStringList &items);
    // Inserts a token at the insertion point, replacing the selection.
    void insertRoundedTokenWithString(const QString &name);
    // Items joined with single spaces, tokens as "<name>".
    QString description() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static const QString DraggedTokenType;

signals:
    // VLTokenFieldDidActivate: the field became the focus.
    void tokenFieldDidActivate(VLTokenField *field);
    // The field lost the focus: its items are final.
    void tokenFieldDidEndEditing(VLTokenField *field);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    // The items as the text holds them, untrimmed (positions count).
    QStringList rawItems(int from = 0, int to = -1) const;
    void insertItems(QTextCursor &cursor, const QStringList &items) const;
};
