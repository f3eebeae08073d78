#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace pebbo {

class ReviewState;
struct ReviewPet;

// The gait review's playback: in the window, a row per shown pet with a light and a dark panel, each
// with its ground line and label; on the desktop, the pets alone along the bottom of a transparent
// view. Drawn in Qt's own top-left orientation. The window's view measures its own draws.
class ReviewGaitView : public QWidget {
    Q_OBJECT
public:
    enum class Place { window, desktop };

    // Where one pet's frame is drawn in a panel, and whether it is mirrored (facing left).
    struct Placement {
        QRectF frame;
        bool mirrored = false;
    };

    ReviewGaitView(ReviewState &state, Place place, std::function<double()> uptime, QWidget *parent = nullptr);

    Place place() const { return m_place; }

    // The light and dark panels of row `row` of `rows` in a view of that size.
    static QRectF lightPanel(QSizeF view, int row, int rows);
    static QRectF darkPanel(QSizeF view, int row, int rows);
    // The rectangle a pet is painted into on the desktop, for pet `column` of `columns`.
    static QRectF desktopColumn(QSizeF view, int column, int columns, double size);
    // Where the pet's current frame goes in the rectangle.
    static Placement placement(const ReviewState &state, const ReviewPet &pet, const QRectF &rect);
    // The opaque parts of what the desktop view shows now, in its coordinates.
    QList<QRect> outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintWindow(QPainter &painter);
    void paintDesktop(QPainter &painter);
    void paintPet(QPainter &painter, const ReviewPet &pet, const QRectF &rect) const;

    ReviewState &m_state;
    Place m_place;
    std::function<double()> m_uptime;
};

} // namespace pebbo
