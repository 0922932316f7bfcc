#pragma once

#include <QLineEdit>

#include <optional>

class VLNumberField;

// Decides whether a number field may end its edit (the inspector tabs).
class VLNumberFieldDelegate
{
public:
    virtual ~VLNumberFieldDelegate() = default;
    virtual bool controlTextShouldEndEditing(VLNumberField *control) = 0;
};

// A text field with a number formatter: the text is a number with the
// formatter's decimals, between its optional minimum and maximum.  Return
// ends the edit when the delegate agrees (the edit stays open otherwise) and
// writes the number through the field's "value" binding; leaving the field
// does the same, and shows the bound value again when the edit is refused.
class VLNumberField : public QLineEdit
{
    Q_OBJECT

public:
    explicit VLNumberField(QWidget *parent = nullptr);

    // The formatter.
    void setMinimum(std::optional<double> minimum) { m_minimum = minimum; }
    void setMaximum(std::optional<double> maximum) { m_maximum = maximum; }
    std::optional<double> minimum() const { return m_minimum; }
    std::optional<double> maximum() const { return m_maximum; }
    void setDecimals(int decimals) { m_decimals = decimals; }
    int decimals() const { return m_decimals; }
    // The formatter's text for a number.
    QString stringForNumber(double number) const;
    // The text read as a number; none when it is no number.
    std::optional<double> numberFromString(const QString &text) const;

    void setDelegate(VLNumberFieldDelegate *delegate) { m_delegate = delegate; }

    // Ends the edit as Return does; false when it stays open.
    bool endEditing();
    bool isEditing() const { return m_editing; }
    // Drops the edit; the next read shows the bound value.
    void cancelEditing() { m_editing = false; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::optional<double> m_minimum;
    std::optional<double> m_maximum;
    int m_decimals = 0;
    VLNumberFieldDelegate *m_delegate = nullptr;
    bool m_editing = false;
};
