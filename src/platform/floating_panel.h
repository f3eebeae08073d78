#pragma once

#include <QImage>
#include <QList>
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
    // Makes the panel take clicks only inside these rectangles (widget coordinates).
    void setInputRects(const QList<QRect> &rects);
    const QList<QRect> &inputRects() const { return m_inputRects; }
    bool hasInputShape() const { return m_hasShape; }
    // Without a compositing manager the panel is cut to this picture's outline instead of the input
    // shape's: for a panel that takes clicks round what it shows.
    void setOutlineFromAlpha(const QImage &picture, const QRect &pictureRect, int alphaThreshold = 1);
    // Takes no clicks at all (true) or clicks everywhere (false), without touching window flags.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouse; }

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
};

} // namespace pebbo
