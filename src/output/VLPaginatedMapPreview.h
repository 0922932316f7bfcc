#pragma once

#include <QPointer>
#include <QWidget>

class VLMapPrintingView;

// The page grid in miniature, in the options tab: one cell a page, each
// showing the part of the map its page prints, in its place in the grid.
// Redraws whenever the printing view draws the map anew.  Main thread only.
class VLPaginatedMapPreview : public QWidget
{
    Q_OBJECT
public:
    explicit VLPaginatedMapPreview(QWidget *parent = nullptr);

    VLMapPrintingView *mapPrintingView() const { return m_mapPrintingView; }
    void setMapPrintingView(VLMapPrintingView *view);

    QSize sizeHint() const override { return QSize(220, 160); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<VLMapPrintingView> m_mapPrintingView;
};
