#include "output/VLPrintPanelPresenter.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {
std::shared_ptr<VLPrintPanelPresenter> &shared()
{
    static std::shared_ptr<VLPrintPanelPresenter> presenter = std::make_shared<VLDialogPrintPanelPresenter>();
    return presenter;
}

// The dialog deletes the tabs it holds; the caller still needs them.
void takeBack(const QList<QWidget *> &tabs)
{
    for (QWidget *tab : tabs) {
        if (tab)
            tab->setParent(nullptr);
    }
}
} // namespace

std::shared_ptr<VLPrintPanelPresenter> VLPrintPanelPresenter::sharedPresenter()
{
    return shared();
}

void VLPrintPanelPresenter::setSharedPresenter(std::shared_ptr<VLPrintPanelPresenter> presenter)
{
    shared() = presenter ? std::move(presenter) : std::make_shared<VLDialogPrintPanelPresenter>();
}

bool VLDialogPrintPanelPresenter::runPrintPanel(const VLPrintPanelRequest &request, QWidget *parent)
{
    QPrintDialog dialog(request.printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                      | QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    // The grid can change while the dialog is up: any range of its pages.
    dialog.setMinMax(1, 50 * 50);
    dialog.setOptionTabs(request.optionTabs);
    if (request.expanded) {
        // Qt's dialog folds its options away behind a button of its own.
        QTimer::singleShot(0, &dialog, [&dialog] {
            for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                if (button->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Options >>"))) {
                    button->click();
                    break;
                }
            }
        });
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    takeBack(request.optionTabs);
    return accepted;
}

bool VLScriptedPrintPanelPresenter::runPrintPanel(const VLPrintPanelRequest &request, QWidget *parent)
{
    ++m_requestCount;
    if (m_answers.empty())
        return false;
    const QString path = m_answers.front();
    const PanelAction action = m_actions.front();
    m_answers.pop_front();
    m_actions.pop_front();
    {
        QTabWidget shown(parent);
        shown.setWindowFlag(Qt::Dialog);
        for (QWidget *tab : request.optionTabs)
            shown.addTab(tab, tab->windowTitle());
        shown.resize(760, 560);
        shown.show();
        // As a dialog is: the active window, so its fields take the focus.
        shown.activateWindow();
        QApplication::setActiveWindow(&shown);
        if (action)
            action(request);
        takeBack(request.optionTabs);
    }
    request.printer->setOutputFormat(QPrinter::PdfFormat);
    request.printer->setOutputFileName(path);
    return true;
}
