#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

namespace pebbo {

// A frameless, always-on-top panel that never takes focus, shows on every workspace and is
// transparent where its content is. Clicks on pixels outside its input shape reach the windows below.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    // Whether the window system may draw its shadow around the panel: pets have none, cards do.
    enum class Shadow { none, system };

    explicit FloatingPanel(QWidget *parent = nullptr, Shadow shadow = Shadow::none);

    // Makes the panel take clicks only where `frame` (drawn at `frameRect` in widget coordinates) is
    // at least `alphaThreshold` opaque. Call once per new frame image, not per tick.
    void setInputShapeFromAlpha(const QImage &frame, const QRect &frameRect, int alphaThreshold = 1);
    // Makes the panel take clicks only inside these rectangles (widget coordinates). The window system
    // is told only when they differ from the shape it has.
    void setInputRects(const QList<QRect> &rects);
    // How often the input shape changed (for the cost checks).
    long long shapeChanges() const { return m_shapeChanges; }
    const QList<QRect> &inputRects() const { return m_inputRects; }
    bool hasInputShape() const { return m_hasShape; }
    // Without a compositing manager the panel is cut to this picture's outline instead of the input
    // shape's: for a panel that takes clicks round what it shows.
    void setOutlineFromAlpha(const QImage &picture, const QRect &pictureRect, int alphaThreshold = 1);
    // The same with the outline's rectangles (widget coordinates) already worked out.
    void setOutlineRects(const QList<QRect> &rects);
    // Takes no clicks at all (true) or clicks everywhere (false), without touching window flags.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouse; }

    // Moves the panel's top-left corner to `position` (Qt's global coordinates). A shown panel on X11 is
    // moved as a window without a frame: QWidget::move() asks the server for the frame's margins
    // after every move, a round trip for each step of a walk. Moves in quick succession come back from
    // the server as no events at all.
    void moveTo(QPoint position);

    void setVisible(bool visible) override;

    // The rectangles (in the image's pixels) whose alpha reaches the threshold, rows of equal runs merged.
    static QList<QRect> opaqueRectangles(const QImage &image, int alphaThreshold);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyShape();
    void makeSticky();

    static QList<QRect> mappedRectangles(const QImage &picture, const QRect &pictureRect, int alphaThreshold);

    QList<QRect> m_inputRects; // widget coordinates
    std::optional<QList<QRect>> m_outlineRects;
    bool m_ignoresMouse = false;
    bool m_hasShape = false;
    // Whether the window has the shape above (false after a change it could not take yet).
    bool m_shapeApplied = false;
    long long m_shapeChanges = 0;
};

} // namespace pebbo
