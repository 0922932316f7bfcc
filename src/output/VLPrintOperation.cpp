/*
 * Keeps the option map of one print job; each change updates the map, then stores it in the
 * document, then emits the signal, so a directly connected slot already finds the new value in
 * both places.
 */
#include "output/VLPrintOperation.h"

#include "model/VLDDocument.h"
#include "output/VLPrintSettings.h"

#include <QPrinter>

VLPrintOperation::VLPrintOperation(QPrinter *printer, VLDDocument *document, QObject *parent)
    : QObject(parent), m_printer(printer), m_document(document)
{
}

// Stores and announces even when the value equals the old one.
void VLPrintOperation::setValueForPrintSettingsKey(const QVariant &value, const QString &key)
{
    if (value.isValid())
        m_settings.insert(key, value);
    else
        m_settings.remove(key);
    savePrintSettings();
    emit printSettingsChanged(key);
}

void VLPrintOperation::replacePrintSettings(const QVariantMap &settings)
{
    m_settings = settings;
    savePrintSettings();
    emit printSettingsChanged(QString());
}

void VLPrintOperation::savePrintSettings() const
{
    if (m_document && m_printer)
        VLPrintSettings::savePrintSettings(m_document, *m_printer, m_settings);
}
