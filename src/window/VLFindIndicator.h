#pragma once

#include "platform/VLAttributedString.h"

class QTextEdit;
class QWidget;

// The short highlight that marks a found range in a text editor: a yellow
// marker over the range that stays for a moment and then goes, leaving the
// selection.  It is a child of the editor's viewport, so it scrolls and goes
// with the editor; the editor's own extra selections (spelling marks) are
// left alone.  Main thread only.
class VLFindIndicator
{
public:
    // How long the marker stays, in milliseconds.
    static constexpr int ShownMilliseconds = 1000;
    // The marker now shown in the editor, or none.
    static QWidget *indicatorOf(const QTextEdit *view);
    static void showFindIndicatorForRange(QTextEdit *view, const VLRange &range);
};
