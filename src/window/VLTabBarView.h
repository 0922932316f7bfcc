#pragma once

#include <QPointer>
#include <QTabBar>

#include <functional>

class VLTabView;

// The bar of a window's map tabs: one button per tab item with its label.
// It follows its tab view; picking a tab goes back through the tab view to
// the window.  `setBarVisible` shows or hides the bar's area of the window
// (through the visibility handler the window installs).
class VLTabBarView : public QTabBar
{
    Q_OBJECT

public:
    explicit VLTabBarView(QWidget *parent = nullptr);
    ~VLTabBarView() override;

    void setTabView(VLTabView *tabView);
    VLTabView *tabView() const { return m_tabView; }
    // Rebuilds the buttons from the tab view's items and selection.
    void reloadFromTabView();
    void setVisibilityHandler(std::function<void(bool visible)> handler) { m_visibilityHandler = std::move(handler); }
    void setBarVisible(bool visible);
    bool isBarVisible() const { return m_barVisible; }

private:
    QPointer<VLTabView> m_tabView;
    std::function<void(bool)> m_visibilityHandler;
    bool m_reloading = false;
    bool m_barVisible = true;
};
