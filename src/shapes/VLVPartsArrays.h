#pragma once

#include <QList>

// The part types of a topic (the keys of a shape model's parts), and the fixed
// lists in which the arrangement and the canvas walk them; each list is in the
// order of processing.
namespace VLVPartType {
enum : int {
    None = 0,
    Text = 1,
    OutlineNumber = 2,
    Adornments = 3,
    TaskPriority = 4,
    TaskCompletion = 5,
    Separator = 6,
    Checkbox = 7,
    PluginIndicators = 8,
    ImageLeft = 9,
    ImageTop = 10,
    ImageRight = 11,
    ImageBottom = 12,
    ActionItems = 13,
    PluginPanelAbove = 14,
    TaskInformation = 15,
    PluginPanelBelow = 16,
    SelectedPluginPanel = 17,
    Expander = 18,
};
// Whether a number read from anywhere names a part type.
inline bool isValid(int type)
{
    return type >= None && type <= Expander;
}
} // namespace VLVPartType

class VLVPartsArrays
{
public:
    // The main row, left to right: 7, 4, 5, 6, 3, 9, 2, 1, 11, 8.
    static const QList<int> &partsInMainContentRow();
    // The icons that sit on the row's bottom when content is aligned to the
    // bottom: 7, 4, 5, 6, 3, 8.
    static const QList<int> &partsAffectedByAlignmentInMainContent();
    // The parts inside the main content rectangle: 10, 7, 4, 5, 6, 3, 9, 2, 1, 11, 8, 12.
    static const QList<int> &mainRectParts();
    // Every type: 0 to 14, then 16, 15, 17, 18.
    static const QList<int> &allParts();
    // The parts outside the main content rectangle: 13, 14, 16, 15, 17, 18.
    static const QList<int> &outsideParts();
};
