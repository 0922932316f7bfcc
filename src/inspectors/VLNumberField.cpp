/*
 * Keeps typed text apart from the bound value until the edit ends. Typing opens the edit; Return
 * or loss of focus runs endEditing(), which asks the delegate, parses the text, rounds it and
 * writes it through the "value" binding. After a refusal Return leaves the edit open, while loss
 * of focus drops it.
 */
#include "inspectors/VLNumberField.h"

#include "inspectors/VLBinding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>

#include <cmath>

VLNumberField::VLNumberField(QWidget *parent) : QLineEdit(parent)
{
    // textEdited comes from typing but not from setText(), so putting a number into the field by
    // program does not open an edit.
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_editing = true;
        if (VLBinding *binding = VLBinding::infoForBinding(this, QStringLiteral("value")))
            binding->controlDidBeginEditing();
    });
}

QString VLNumberField::stringForNumber(double number) const
{
    return QLocale::c().toString(number, 'f', m_decimals);
}

std::optional<double> VLNumberField::numberFromString(const QString &text) const
{
    bool ok = false;
    // Read in single precision, as the formatter does.
    const float number = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return double(number);
}

bool VLNumberField::endEditing()
{
    if (m_delegate && !m_delegate->controlTextShouldEndEditing(this))
        return false;
    const std::optional<double> number = numberFromString(text());
    if (!number) {
        // Text that is no number is refused rather than written to every
        // edited object.
        QApplication::beep();
        return false;
    }
    m_editing = false;
    // The number as the formatter shows it: a field of whole numbers writes one.
    const double scale = std::pow(10.0, m_decimals);
    // With two decimals 1.239 becomes 123.9, then 124, then 1.24. This also drops the remainder of
    // the single-precision read.
    const double shown = std::round(*number * scale) / scale;
    if (VLBinding *binding = VLBinding::infoForBinding(this, QStringLiteral("value"))) {
        binding->writeControlValue(m_decimals == 0 ? QVariant(qint64(shown)) : QVariant(shown));
        binding->controlDidEndEditing();
    }
    return true;
}

void VLNumberField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (endEditing())
            selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void VLNumberField::focusOutEvent(QFocusEvent *event)
{
    if (m_editing && !endEditing()) {
        m_editing = false;
        // The refused endEditing() returned before its own controlDidEndEditing(), so the binding
        // is told here, before the reread.
        if (VLBinding *binding = VLBinding::infoForBinding(this, QStringLiteral("value"))) {
            binding->controlDidEndEditing();
            binding->reread();
        }
    }
    QLineEdit::focusOutEvent(event);
}
