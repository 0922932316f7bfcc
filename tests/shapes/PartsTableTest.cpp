#include "shapes/VLVPartsPlaceholder.h"
#include "shapes/VLVPartsTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Part = VLVPartsTable::PartPtr;

Part sizedPart(double width)
{
    return VLVPartsPlaceholder::initWithCGSize(QSizeF(width, 1));
}

// The shape model reads its parts as it read the hash they were kept in:
// by type, a null part for a type it does not hold, each part once when it
// goes through them all.
TEST(PartsTable, KeepsOnePartPerTypeWhateverTheOrderOfInsertion)
{
    VLVPartsTable table;
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.value(1), nullptr);
    EXPECT_EQ(table.constFind(1), table.constEnd());

    const Part title = sizedPart(1), image = sizedPart(2), expander = sizedPart(3), otherTitle = sizedPart(4);
    table.insert(7, image);
    table.insert(1, title);
    table.insert(12, expander);
    table.insert(1, otherTitle); // replaces the title
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(1), otherTitle);
    EXPECT_EQ(table.value(7), image);
    EXPECT_EQ(table.value(12), expander);
    EXPECT_FALSE(table.contains(5));
    EXPECT_EQ(table.value(5), nullptr);
    ASSERT_NE(table.constFind(7), table.constEnd());
    EXPECT_EQ(table.constFind(7)->get(), image.get());

    std::vector<std::pair<int, Part>> visited;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        visited.emplace_back(it.key(), it.value());
    EXPECT_EQ(visited, (std::vector<std::pair<int, Part>>{{1, otherTitle}, {7, image}, {12, expander}}));
    int parts = 0;
    for (const Part &part : table)
        parts += part ? 1 : 0;
    EXPECT_EQ(parts, 3);

    table.remove(7);
    table.remove(5); // not held: nothing changes
    EXPECT_EQ(table.size(), 2);
    EXPECT_FALSE(table.contains(7));
    EXPECT_EQ(table.value(12), expander);
    table.remove(1);
    table.remove(12);
    EXPECT_TRUE(table.isEmpty());
}

} // namespace
