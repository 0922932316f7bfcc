/*
 * Builds a dialog in code with a heading, a list and a Done button, and lets subclasses fill the
 * first two. The window, list and heading are held by guarded pointers, so one that has been
 * deleted reads as null and later calls skip it.
 */
#include "inspectors/VLChooserController.h"

#include "platform/VLLocalizedString.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

VLChooserController::VLChooserController(const QString &windowNibName, QObject *parent)
    : QObject(parent), m_windowNibName(windowNibName)
{
    auto *window = new QDialog();
    window->setObjectName(windowNibName);
    auto *layout = new QVBoxLayout(window);
    m_heading = new QLabel(window);
    layout->addWidget(m_heading);
    m_list = new QListWidget(window);
    m_list->setObjectName(QStringLiteral("ChooserList"));
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(window);
    QPushButton *done = buttons->addButton(VLLocalizedString("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("Done"));
    // Ending the sheet is the chooser's own business.
    connect(buttons, &QDialogButtonBox::accepted, window, &QDialog::accept);
    layout->addWidget(buttons);
    window->resize(360, 300);
    m_window = window;
}

VLChooserController::~VLChooserController()
{
    delete m_window.data();
}

void VLChooserController::setWindow(QDialog *window)
{
    // Without this test the window passed in would be deleted and then kept.
    if (window == m_window.data())
        return;
    // The list and heading are children of the window built by the constructor, so they go with
    // it, and setHeading and showChoices then have no effect.
    delete m_window.data();
    m_window = window;
}

void VLChooserController::setHeading(const QString &text)
{
    if (m_heading)
        m_heading->setText(text);
}

void VLChooserController::showChoices(const QStringList &names)
{
    if (m_list) {
        m_list->clear();
        m_list->addItems(names);
    }
}
