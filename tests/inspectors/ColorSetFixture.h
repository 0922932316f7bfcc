#pragma once

#include "model/MapDocumentFixture.h"
#include "platform/VLColorPanel.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

namespace inspectorstest {

// A new document whose map's colour set is the current one, as the
// application supplies it for the front document; the colour panel is
// closed and no well is left active afterwards.
struct ColorSetFixture : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLDColorSet> colorSet;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        colorSet = map->derivedColorSet();
        ASSERT_TRUE(colorSet);
        VLThemedColor::setCurrentColorSetProvider([this] { return colorSet; });
    }
    void TearDown() override
    {
        VLColorWell::deactivateAllColorWells();
        VLColorPanel::sharedColorPanel()->close();
        VLThemedColor::setCurrentColorSetProvider(nullptr);
        MapDocumentFixture::TearDown();
    }
};

} // namespace inspectorstest
