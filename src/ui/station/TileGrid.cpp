/*
 * Lays the station's tiles out in a grid, choosing the column count again on every resize. It also
 * redraws the tiles' pending changes through a 250 ms timer that runs only while there are tiles.
 * setTiles makes the new tiles children and schedules the old ones for deletion.
 */
#include "TileGrid.h"

#include "StationTile.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <cmath>

TileGrid::TileGrid(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("TileGrid"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(8);
    m_refresh.setInterval(250);
    // Each tick draws only what a tile has marked changed since the last one.
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        for (StationTile* t : std::as_const(m_tiles))
            t->refreshIfChanged();
    });
}

void TileGrid::setTiles(const QList<StationTile*>& tiles)
{
    for (StationTile* t : std::as_const(m_tiles)) {
        m_grid->removeWidget(t);
        t->deleteLater();
    }
    m_tiles = tiles;
    for (StationTile* t : std::as_const(m_tiles))
        t->setParent(this);
    // columnsFor never returns 0, so arrange always places the new tiles even if the column count
    // stays the same.
    m_columns = 0;
    arrange();
    for (StationTile* t : std::as_const(m_tiles))
        t->show();
    if (m_tiles.isEmpty())
        m_refresh.stop();
    else
        m_refresh.start();
}

int TileGrid::columnsFor(int n, const QSize& space)
{
    if (n <= 0)
        return 1;
    // The column count that gives the largest 3:2 tile; on a tie, the fewer columns (and
    // so the fewer empty places).
    int best = 1;
    double bestWidth = -1;
    // For 4 tiles in 600x200: 1 column gives 75, and 2, 3 and 4 columns each give 150, so 2 wins
    // the tie.
    for (int cols = 1; cols <= n; ++cols) {
        const int rows = (n + cols - 1) / cols;
        const double w = double(qMax(1, space.width())) / cols;
        const double h = double(qMax(1, space.height())) / rows;
        const double tileWidth = std::min(w, h * 1.5);
        // The small margin keeps rounding noise from making an equal width look larger.
        if (tileWidth > bestWidth + 1e-9) {
            bestWidth = tileWidth;
            best = cols;
        }
    }
    return best;
}

void TileGrid::arrange()
{
    const int cols = columnsFor(int(m_tiles.size()), size());
    // A resize that keeps the column count leaves the layout as it is.
    if (cols == m_columns)
        return;
    m_columns = cols;
    for (StationTile* t : std::as_const(m_tiles))
        m_grid->removeWidget(t);
    // The layout's counts still include places from larger earlier arrangements; clearing their
    // stretch lets only the used columns and rows share the space.
    for (int i = 0; i < m_grid->columnCount(); ++i)
        m_grid->setColumnStretch(i, 0);
    for (int i = 0; i < m_grid->rowCount(); ++i)
        m_grid->setRowStretch(i, 0);
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], i / cols, i % cols);
    const int rows = (int(m_tiles.size()) + cols - 1) / cols;
    for (int c = 0; c < cols; ++c)
        m_grid->setColumnStretch(c, 1);
    for (int r = 0; r < rows; ++r)
        m_grid->setRowStretch(r, 1);
}

void TileGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}
