#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class QWidget;

// What an open or save panel asks: its title, start folder and the file
// types offered (extensions without dot, with a display name each).
struct VLFilePanelRequest
{
    QString title;
    QString directory;
    QString suggestedName; // save panels
    QStringList extensions;
    QString typeDescription;
    bool allowsMultipleSelection = true; // open panels
    bool choosesDirectories = false;     // open panels: folders only
    QString prompt;                      // the confirming button's title; empty: the panel's own
    // Options shown below the panel (owned by the caller, who reads them once
    // the panel is answered).
    QWidget *accessoryView = nullptr;
};

// How the application asks the user for files; tests install a scripted one.
class VLFilePanelPresenter
{
public:
    virtual ~VLFilePanelPresenter() = default;
    // The chosen files; empty when cancelled.
    virtual QStringList runOpenPanel(const VLFilePanelRequest &request, QWidget *parent) = 0;
    // The chosen path (with the first extension added when it has none of
    // them); empty when cancelled.
    virtual QString runSavePanel(const VLFilePanelRequest &request, QWidget *parent) = 0;

    static std::shared_ptr<VLFilePanelPresenter> sharedPresenter();
    static void setSharedPresenter(std::shared_ptr<VLFilePanelPresenter> presenter);

    // The name filter of a request ("Vellumar Document (*.vl5 *.vltheme)").
    static QString nameFilter(const VLFilePanelRequest &request);
    // The path with the request's first extension unless it ends in one of them.
    static QString pathWithExtension(const QString &path, const VLFilePanelRequest &request);
};

// Qt's file dialogs.
class VLDialogFilePanelPresenter : public VLFilePanelPresenter
{
public:
    QStringList runOpenPanel(const VLFilePanelRequest &request, QWidget *parent) override;
    QString runSavePanel(const VLFilePanelRequest &request, QWidget *parent) override;
};

// Answers from a script and keeps the requests; cancels once the script is used up.
// A save answer may first act on the panel as a user would (`whileShown`:
// ticking options in its accessory view).
class VLScriptedFilePanelPresenter : public VLFilePanelPresenter
{
public:
    using PanelAction = std::function<void(const VLFilePanelRequest &request)>;
    void enqueueOpenAnswer(QStringList paths) { m_openAnswers.push_back(std::move(paths)); }
    void enqueueSaveAnswer(QString path, PanelAction whileShown = {})
    {
        m_saveAnswers.push_back(std::move(path));
        m_saveActions.push_back(std::move(whileShown));
    }
    QStringList runOpenPanel(const VLFilePanelRequest &request, QWidget *parent) override;
    QString runSavePanel(const VLFilePanelRequest &request, QWidget *parent) override;
    const QList<VLFilePanelRequest> &requests() const { return m_requests; }

private:
    std::deque<QStringList> m_openAnswers;
    std::deque<QString> m_saveAnswers;
    std::deque<PanelAction> m_saveActions;
    QList<VLFilePanelRequest> m_requests;
};
