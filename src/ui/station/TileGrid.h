#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

class QGridLayout;
class StationTile;

// The tiles in a grid that fills the window: as many columns as keep each tile closest to
// a landscape card, worked out again whenever the window changes size.
class TileGrid : public QWidget {
    Q_OBJECT

public:
    explicit TileGrid(QWidget* parent = nullptr);

    void setTiles(const QList<StationTile*>& tiles);
    const QList<StationTile*>& tiles() const { return m_tiles; }
    int columns() const { return m_columns; }
    // The columns for n tiles in a space of this size (exposed for the tests).
    static int columnsFor(int n, const QSize& space);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QGridLayout* m_grid;
    QList<StationTile*> m_tiles;
    int m_columns = 0;
    QTimer m_refresh; // draws the tiles' progress, all at once
};
