#pragma once

#include "inspectors/VLInspector.h"
#include "platform/VLAttributedString.h"
#include "styles/VLThemedColor.h"

#include <QPointer>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class VLButtonMatrix;
class VLDMap;
class VLTextStorage;
class VLThemedColorwell;
class VLVTopicNodeVisual;

// The text tab of the drawing group: colour, alignment, underline and
// strikethrough (style and colour), a background behind the characters and
// kerning of topic titles and notes, the vertical position of the text in
// the topic, and (theme editors only) every font of the map one point
// larger or smaller.
//
// Unlike the other tabs it edits attributed text, not style records: which
// text depends on the keyboard focus of the document window (editTargets).
// Every change goes through a text storage, whose owner writes the title or
// the notes back as one undoable step; the vertical position alone is a
// style value of the view records.  Owned by its group's panel; main thread
// only.
class VLTextInspector : public VLInspector
{
    Q_OBJECT
    Q_PROPERTY(QVariant themedColor READ themedColorVariant)

public:
    // Where the keyboard is, as far as this tab cares.
    enum class Focus { None, InPlaceEditor, Canvas, Outline, CellEditor, NotesEditor };

    // The storages an edit changes and the range in each, with the text view
    // holding the selection (in-place, cell and notes editors).
    struct Target
    {
        VLTextStorage *storage = nullptr;
        VLRange range;
    };
    struct EditTargets
    {
        Focus focus = Focus::None;
        QList<Target> targets;
        QWidget *textView = nullptr;
        VLVTopicNodeVisual *visual = nullptr;
    };

    // Codes of the style pop-ups' items (the text system's style values,
    // as VLTextDecorations::Kind).
    enum LineStyle { NoLine = 0, SingleLine = 1, ThickLine = 2, DoubleLine = 9 };

    explicit VLTextInspector(const QVariantMap &description);
    ~VLTextInspector() override;

    void inspectObjects(const QList<std::shared_ptr<VLObject>> &objects) override;

    // The focus table: first match wins.
    EditTargets editTargets() const;

    // Gathers the runs of the focused text and shows them.
    void updateEnabledStatuses();
    // The attribute runs of the targets' ranges, in order.
    static QList<QVariantMap> attributeRuns(const QList<Target> &targets);
    // Applies the change to each target, does the focus's follow-up and
    // refreshes.  `rebuildNotes`: whether the notes editor reads its notes
    // again afterwards.
    void applyToTargets(const EditTargets &targets, const std::function<void(VLTextStorage &, const VLRange &)> &change,
                        bool rebuildNotes);
    // The underline (or strikethrough) style over the range; none also
    // takes the line's colours away.
    static void setLineStyle(VLTextStorage &storage, const VLRange &range, bool underline, int style);
    // Brings every control in line with the runs (none disables them).
    void updateFromAttributeDictionaryArray(const std::optional<QList<QVariantMap>> &runs);

    // Colour actions take a VLThemedColor, a VLThemedColorView (its clicked
    // colour) or one of this tab's controls (a QObject pointer).
    Q_INVOKABLE void updateTextColor(const QVariant &sender);
    Q_INVOKABLE void updateUnderline(const QVariant &sender);
    Q_INVOKABLE void updateStrikethrough(const QVariant &sender);
    Q_INVOKABLE void updateTextBackgroundColor(const QVariant &sender);
    Q_INVOKABLE void updateKerning(const QVariant &sender);
    void updateAlignment();
    void updateVerticalAlignment();
    void revertToDefaultText();
    void showFontPanel();
    void increaseFontSize();
    void decreaseFontSize();
    // Every font of every topic of the map `by` points larger (smaller when
    // negative), never below one point; each title replaced undoably.
    static void stepFontSizesOfMap(VLDMap &map, double by);

    // "setAutomaticThemedColor" is answered while the text, underline or
    // strikethrough well is active.
    Q_INVOKABLE bool respondsToSelector(const QString &selector) const;
    Q_INVOKABLE void setAutomaticThemedColor();
    // The colour of the first active well among the four.
    std::optional<VLThemedColor> themedColor() const;

    const QList<QPointer<VLVTopicNodeVisual>> &selectedVisuals() const { return m_selectedVisuals; }
    void setSelectedVisuals(const QList<VLVTopicNodeVisual *> &visuals);

    VLThemedColorwell *textColorWell() const { return m_textColorWell; }
    VLButtonMatrix *alignmentMatrix() const { return m_alignment; }
    VLButtonMatrix *verticalAlignmentMatrix() const { return m_verticalAlignment; }
    QComboBox *underlinePopup() const { return m_underlinePopup; }
    VLThemedColorwell *underlineColorWell() const { return m_underlineColorWell; }
    QComboBox *strikethroughPopup() const { return m_strikethroughPopup; }
    VLThemedColorwell *strikethroughColorWell() const { return m_strikethroughColorWell; }
    QCheckBox *drawBackgroundColorCheckbox() const { return m_drawBackgroundColorCheckbox; }
    VLThemedColorwell *backgroundColorWell() const { return m_backgroundColorWell; }
    QCheckBox *adjustKerningCheckbox() const { return m_adjustKerningCheckbox; }
    QSlider *kerningSlider() const { return m_kerningSlider; }
    QLineEdit *kerningTextField() const { return m_kerningTextField; }
    QPushButton *increaseFontSizeButton() const { return m_increaseFontSizeButton; }
    QPushButton *decreaseFontSizeButton() const { return m_decreaseFontSizeButton; }

    // The slider works in tenths of a point.
    static constexpr double KerningSliderScale = 10.0;

protected:
    QWidget *loadInterface() override;

private:
    QVariant themedColorVariant() const;
    // The underline's or the strikethrough's colour or style, by sender.
    void updateLine(const QVariant &sender, bool underline);
    // applyToTargets over what the focus gives.
    void editTargetsWith(const std::function<void(VLTextStorage &, const VLRange &)> &change, bool rebuildNotes);
    void followUp(const EditTargets &targets, bool rebuildNotes);
    void stepFontSizes(double by);
    // The colour of a colour sender, or of `well` when the sender is it.
    static std::optional<VLThemedColor> colorOfSender(const QVariant &sender, const VLThemedColorwell *well);
    static QObject *objectOfSender(const QVariant &sender);
    void setEditorControlsEnabled(bool enabled);

    QList<QPointer<VLVTopicNodeVisual>> m_selectedVisuals;
    VLThemedColorwell *m_textColorWell = nullptr;
    VLButtonMatrix *m_alignment = nullptr;
    VLButtonMatrix *m_verticalAlignment = nullptr;
    QComboBox *m_underlinePopup = nullptr;
    VLThemedColorwell *m_underlineColorWell = nullptr;
    QComboBox *m_strikethroughPopup = nullptr;
    VLThemedColorwell *m_strikethroughColorWell = nullptr;
    QCheckBox *m_drawBackgroundColorCheckbox = nullptr;
    VLThemedColorwell *m_backgroundColorWell = nullptr;
    QCheckBox *m_adjustKerningCheckbox = nullptr;
    QSlider *m_kerningSlider = nullptr;
    QLineEdit *m_kerningTextField = nullptr;
    QPushButton *m_increaseFontSizeButton = nullptr;
    QPushButton *m_decreaseFontSizeButton = nullptr;
};
