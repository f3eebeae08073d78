#include "local/companion_window.h"

#include "companion/companion_brand.h"
#include "local/free_heap.h"

#include <QCloseEvent>
#include <QPixmapCache>
#include <QTimer>
#include <private/qfont_p.h>

namespace pebbo {

CompanionWindow::CompanionWindow(ContentFactory makeContent, QWidget *parent)
    : QMainWindow(parent)
    , m_makeContent(std::move(makeContent))
{
    setCentralWidget(m_makeContent(this));
}

void CompanionWindow::setVisible(bool visible)
{
    if (visible && !centralWidget())
        setCentralWidget(m_makeContent(this));
    QMainWindow::setVisible(visible);
}

void CompanionWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        QTimer::singleShot(0, this, &CompanionWindow::letGo);
}

void CompanionWindow::letGo()
{
    // Shown again before this ran: keep everything.
    if (isVisible())
        return;
    delete takeCentralWidget();
    // The native window with its backing store (a full-size shared-memory image) goes too; showing the
    // window makes a new one at the same place.
    destroy();
    // The pictures and fonts only the window showed: its portraits, the style's pixmaps and the font
    // engines with their faces (a CJK face maps megabytes of its font file). Whatever shows text or
    // pictures later loads them again.
    CompanionBrand::shared().forget();
    QPixmapCache::clear();
    QFontCache::instance()->clear();
    releaseFreeHeap();
}

} // namespace pebbo
