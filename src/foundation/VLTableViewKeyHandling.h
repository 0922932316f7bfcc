#pragma once

#include <QPointer>
#include <QTableView>

// A table view that offers Delete, Return and Escape to its delegate.  The
// delegate is any QObject; a message is sent only when the delegate has a slot
// or invokable method of that name taking the table view:
//
//   void tableViewDeleteKeyPressed(QTableView *tableView);
//   void tableViewReturnKeyPressed(QTableView *tableView);
//   void tableViewEscapeKeyPressed(QTableView *tableView);
//
// Delete and Return are consumed when the delegate takes them; Escape also
// reaches the table view's own handling.
class VLTableViewKeyHandling : public QTableView
{
    Q_OBJECT
public:
    explicit VLTableViewKeyHandling(QWidget *parent = nullptr);

    // Sends `message(QTableView *)` to the delegate when it answers it; true
    // when it was sent and the call went through.
    static bool sendToDelegate(QObject *delegate, const char *message, QTableView *table);

    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    bool acceptsFirstResponder() const { return true; }

    void keyDown(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QObject> m_delegate;
};
