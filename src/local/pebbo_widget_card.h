#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QPainter;

namespace pebbo {

// The card face of the desktop widget: the first pet on a soft floor shadow, the nest's name and, in the
// full layout, four links into the "pebbopet" scheme. It holds no state and draws at whatever size it
// is given. Depends on nothing else of the program.
class PebboWidgetCard {
public:
    struct Link {
        QString title;
        QString symbol;
        QUrl url;
        QRectF rect; // in the card's coordinates (y down), for a given size
    };

    static const QColor cocoa;
    static const QString title;
    static const QString compactFooter;
    static const QString subtitle;

    // Without a picture, the bundle's "widget-dog.png" (none when missing or unreadable: a paw shows).
    explicit PebboWidgetCard(bool compact, std::optional<QImage> dog = std::nullopt);

    bool compact() const { return m_compact; }
    const std::optional<QImage> &dog() const { return m_dog; }

    // The four tiles of the full layout, two per row; none in the compact layout.
    QList<Link> links(QSizeF size) const;
    std::optional<QUrl> linkAt(QSizeF size, QPointF point) const;
    // Where the picture (or the paw) goes.
    QRectF pictureRect(QSizeF size) const;

    void paint(QPainter &painter, QSizeF size) const;
    QImage render(QSize size, double devicePixelRatio = 2) const;

    // The card's symbols ("pawprint.fill", "house", "note.text", "checkmark.circle", "moon",
    // "arrow.down.circle"), drawn centred in the square that fits `box`.
    static void drawSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);

private:
    void paintPicture(QPainter &painter, const QRectF &area, double floorHeight) const;
    void paintLink(QPainter &painter, const Link &link) const;

    bool m_compact = false;
    std::optional<QImage> m_dog;
};

// The card shown as a widget; activating a tile opens its link through the desktop.
class PebboWidgetCardView : public QWidget {
    Q_OBJECT
public:
    explicit PebboWidgetCardView(PebboWidgetCard card, QWidget *parent = nullptr);

signals:
    void linkActivated(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PebboWidgetCard m_card;
};

} // namespace pebbo
