#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class VLError;

enum class VLAlertStyle {
    Warning = 0,
    Informational = 1,
    Critical = 2,
};

// What to ask the user: a value handed to a presenter.  Buttons are listed
// left to right in reading order of importance: the first is the default
// button.  An alert without buttons shows a single "OK".
struct VLAlert
{
    VLAlertStyle alertStyle = VLAlertStyle::Warning;
    QString messageText;
    QString informativeText;
    QStringList buttonTitles;
    bool showsSuppressionButton = false;
    QString suppressionButtonTitle; // empty: "Do not show this message again"
    // Set by the presenter: whether the user ticked the suppression box.
    bool suppressionButtonChecked = false;

    // The alert for an error: its description as message, its failure reason
    // or recovery suggestion as informative text, one "OK" button.
    static VLAlert alertWithError(const VLError &error);

    // The titles the user sees: `buttonTitles`, or "OK" when there are none.
    QStringList effectiveButtonTitles() const;
    QString effectiveSuppressionButtonTitle() const;
};

// How code below the window layer asks the user.  The window layer installs
// a presenter that shows real dialogs; until then (and in tools and tests
// that install nothing) the default presenter answers with the default
// button and logs what it would have asked.
class VLAlertPresenter
{
public:
    // The button codes `runModal` answers: the first button is 1000, the
    // second 1001, and so on.
    static constexpr int FirstButtonReturn = 1000;
    static constexpr int SecondButtonReturn = 1001;
    static constexpr int ThirdButtonReturn = 1002;

    // The answer and the alert as answered (with the suppression box's state).
    using Completion = std::function<void(int returnCode, const VLAlert &alert)>;

    virtual ~VLAlertPresenter() = default;

    // Shows the alert and waits for the answer; records the suppression
    // box's state in the alert.
    virtual int runModal(VLAlert &alert) = 0;

    // Shows the alert attached to a window (null: free-standing) and calls
    // `completion` with the answer, perhaps later.  The default shows it
    // modally and answers at once.
    virtual void beginSheetModal(const VLAlert &alert, QObject *window, Completion completion);

    // The presenter in use; never null.  Setting null brings back the default.
    static std::shared_ptr<VLAlertPresenter> sharedPresenter();
    static void setSharedPresenter(std::shared_ptr<VLAlertPresenter> presenter);
};

// Answers every alert with its default button and logs it.
class VLDefaultAlertPresenter : public VLAlertPresenter
{
public:
    int runModal(VLAlert &alert) override;
};
