#pragma once

// Driving the inspector panels' tabs as a user does: clicking a tab of a
// group's strip, an item of a pop-up, a cell of a colour well's grid.
// Shared by the end-to-end tests of the tabs.
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vltest {

// Opens the pop-up and clicks the item with the data, as a user does.
inline void chooseFromPopUp(QComboBox *popUp, int data)
{
    popUp->showPopup();
    QAbstractItemView *list = popUp->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 3000));
    const QModelIndex item = popUp->model()->index(popUp->findData(data), 0);
    ASSERT_TRUE(item.isValid());
    list->scrollTo(item);
    const QPoint onItem = list->visualRect(item).center();
    QTest::mouseMove(list->viewport(), onItem);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onItem);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 3000));
}

// Clicks the tab of the group's strip.
template <class Tab>
Tab *showTab(VLInspectorGroupPanel *panel, const QString &identifier)
{
    QTabBar *strip = panel->tabBar();
    for (int i = 0; i < strip->count(); ++i) {
        if (strip->tabData(i).toString() == identifier)
            QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(i).center());
    }
    return qobject_cast<Tab *>(panel->currentTab());
}

// A cell of the well's pop-up grid, picked as a user does.
inline void pickFromWellPopup(VLThemedColorwell *well, int index, int variation)
{
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(well->width() - 4, well->height() - 3));
    VLThemedColorView *grid = well->popupView();
    ASSERT_TRUE(grid);
    const QPoint cell = VLThemedColorView::rectForColorAtIndex(index, variation).center().toPoint();
    QTest::mouseMove(grid, cell);
    QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
    EXPECT_FALSE(well->popup());
}

} // namespace vltest
