#pragma once

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

// What a print dialog is asked to show: the printer it sets up and our
// option tabs (owned by the caller, who reads them once it is answered).
struct VLPrintPanelRequest
{
    QPrinter *printer = nullptr;
    QList<QWidget *> optionTabs;
    // Opens with its options shown rather than folded away.
    bool expanded = false;
};

// How the application asks the user how to print; tests install a scripted
// one.  Main thread only.
class VLPrintPanelPresenter
{
public:
    virtual ~VLPrintPanelPresenter() = default;
    // True when the user chose to print (the printer then set up as chosen).
    virtual bool runPrintPanel(const VLPrintPanelRequest &request, QWidget *parent) = 0;

    static std::shared_ptr<VLPrintPanelPresenter> sharedPresenter();
    static void setSharedPresenter(std::shared_ptr<VLPrintPanelPresenter> presenter);
};

// Qt's print dialog, our options as extra tabs.
class VLDialogPrintPanelPresenter : public VLPrintPanelPresenter
{
public:
    bool runPrintPanel(const VLPrintPanelRequest &request, QWidget *parent) override;
};

// Answers from a script and keeps how many panels it was asked for; cancels
// once the script is used up.  An answer prints to a PDF file and may first
// act on the option tabs as a user would (`whileShown`), with the tabs shown
// in a window of their own.
class VLScriptedPrintPanelPresenter : public VLPrintPanelPresenter
{
public:
    using PanelAction = std::function<void(const VLPrintPanelRequest &request)>;
    void enqueuePdfAnswer(QString path, PanelAction whileShown = {})
    {
        m_answers.push_back(std::move(path));
        m_actions.push_back(std::move(whileShown));
    }
    bool runPrintPanel(const VLPrintPanelRequest &request, QWidget *parent) override;
    int requestCount() const { return m_requestCount; }

private:
    std::deque<QString> m_answers;
    std::deque<PanelAction> m_actions;
    int m_requestCount = 0;
};
