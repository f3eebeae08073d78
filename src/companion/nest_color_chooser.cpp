/*
 * A colour picker that draws its title and a rounded swatch of the bound colour. When a click is
 * released inside it, it opens a popup with a five-column grid of preset swatches and three
 * sliders for hue, saturation and value. No colour is kept here: every read and write goes through
 * the `Binding` functions. Each swatch or slider change writes at once, then `refresh` re-reads
 * the binding to repaint the swatch and reposition the sliders. The popup is built on the first
 * `show(true)` and kept after closing, so later openings reuse it.
 */
#include "companion/nest_color_chooser.h"

#include "companion/companion_ui.h"
#include "companion/nest_palette.h"
#include "companion/surface.h"
#include "store/color_hex.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// Slider positions 0 to 1000 map to a component of 0 to 1, so position 500 means 0.5.
constexpr int sliderSteps = 1000;

// One swatch of the popover's grid.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(const QString &hex, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(colorFromHex(hex))
    {
        setAccessibleName(QStringLiteral("颜色 ") + hex);
        setToolTip(hex);
        // A small minimum width with horizontal Expanding and a fixed height lets the five
        // swatches in a row share the popup's width.
        setMinimumSize(10, 27);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {40, 27}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 51), 1));
        painter.setBrush(m_color);
        // Inset by half a pixel so the 1 px outline lies on pixel centres inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }

private:
    QColor m_color;
};

} // namespace

const QStringList &NestColorChooser::swatches()
{
    static const QStringList list{
        "#F8F4EE", "#FFF5E5", "#EDF2F8", "#F1E9F0", "#E8F0E6", "#624734", "#234A3B",
        "#455D7A", "#78536B", "#BE9066", "#B9D6EE", "#E8BFC5", "#D1DFC0", "#EAD499",
        "#C4B7D6", "#172232", "#30251C", "#25372D", "#FFFFFF", "#353535",
    };
    return list;
}

NestColorChooser::NestColorChooser(const QString &title, Binding color, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_color(std::move(color))
{
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFont(CompanionUi::font(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor NestColorChooser::color() const
{
    // With no read function this returns a default, invalid QColor instead of calling an empty
    // std::function, which would throw.
    return m_color.read ? m_color.read() : QColor();
}

QSize NestColorChooser::sizeHint() const
{
    // Width is the title, an 8 px gap, the 36 px swatch and 2 px slack. Height is at least 22,
    // leaving room for the 20 px swatch drawn in paintEvent.
    return {fontMetrics().horizontalAdvance(m_title) + 8 + 36 + 2, std::max(22, fontMetrics().height() + 4)};
}

void NestColorChooser::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int textWidth = fontMetrics().horizontalAdvance(m_title);
    painter.setPen(nestPalette(this).text());
    painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    // The swatch starts 8 px after the title and is centred vertically; in a 22 px tall widget its
    // top is at 1.
    const QRectF swatch(textWidth + 8, (height() - 20) / 2.0, 36, 20);
    painter.setPen(QPen(withOpacity(nestPalette(this).text(), 0.25), 1));
    painter.setBrush(color());
    painter.drawRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void NestColorChooser::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release still inside the widget opens the popup, so pressing and then dragging out
    // does nothing.
    if (rect().contains(event->position().toPoint()))
        show(true);
}

void NestColorChooser::show(bool showing)
{
    // The flag records the request even when no popup exists yet. isShowing also requires the
    // popup to exist.
    m_showing = showing;
    if (!showing) {
        if (m_popover)
            m_popover->close();
        return;
    }
    if (!m_popover)
        buildPopover();
    // Refreshed before showing, so the sliders match the current bound colour and not the last one
    // seen.
    refresh();
    // The popup is a separate top-level window, so it is placed in global coordinates, 6 px below
    // the widget's bottom-left corner.
    const QPoint below = mapToGlobal(QPoint(0, height() + 6));
    m_popover->move(below);
    m_popover->show();
}

void NestColorChooser::buildPopover()
{
    auto *popover =
        new Surface(SurfaceStyle{12, [](const NestPalette &p) { return p.cardSurface(); },
                                 [](const NestPalette &p) { return withOpacity(p.text(), 0.2); }, 1},
                    this);
    popover->setWindowFlags(Qt::Popup);
    popover->setAttribute(Qt::WA_TranslucentBackground);
    // Closing must not delete the popup: it is reused, and m_sliders holds raw pointers to its
    // children.
    popover->setAttribute(Qt::WA_DeleteOnClose, false);
    // As a separate window the popup does not inherit the nest palette, so it is copied here and
    // again on every refresh.
    setNestPalette(popover, nestPalette(this));
    popover->setFixedWidth(270);
    const QColor ink = nestPalette(this).text();
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(CompanionUi::label(m_title, CompanionUi::font(14, QFont::DemiBold), ink));
    header->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("完成"));
    done->setFont(CompanionUi::font(12));
    connect(done, &QPushButton::clicked, this, [this] { show(false); });
    header->addWidget(done);
    layout->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    for (int i = 0; i < swatches().size(); ++i) {
        const QString hex = swatches().at(i);
        auto *swatch = new SwatchButton(hex, popover);
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { pickSwatch(hex); });
        // Swatches fill rows of five; for example, index 7 goes to row 1, column 2.
        grid->addWidget(swatch, i / 5, i % 5);
    }
    layout->addLayout(grid);

    const QString names[3] = {QStringLiteral("色调"), QStringLiteral("鲜艳"), QStringLiteral("明暗")};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        auto *name = CompanionUi::label(names[i], CompanionUi::font(12), ink);
        name->setFixedWidth(30);
        row->addWidget(name);
        auto *slider = new QSlider(Qt::Horizontal, popover);
        slider->setRange(0, sliderSteps);
        slider->setAccessibleName(names[i]);
        connect(slider, &QSlider::valueChanged, this,
                [this, i](int value) { setComponent(i, double(value) / sliderSteps); });
        m_sliders[i] = slider;
        row->addWidget(slider, 1);
        layout->addLayout(row);
    }
    // Assigned only after the popup is fully built. The QPointer becomes null if the popup is ever
    // destroyed, which makes show rebuild it.
    m_popover = popover;
}

void NestColorChooser::pickSwatch(const QString &hex)
{
    if (m_color.write)
        m_color.write(colorFromHex(hex));
    refresh();
}

double NestColorChooser::component(int index) const
{
    const QColor rgb = color().toRgb();
    float h = 0, s = 0, v = 0;
    rgb.getHsvF(&h, &s, &v);
    // Qt reports a hue of -1 for achromatic colours, so greys read as hue 0. Out-of-range indices
    // are clamped to 0 or 2.
    const double values[3] = {std::max(0.0f, h), s, v};
    return values[std::clamp(index, 0, 2)];
}

void NestColorChooser::setComponent(int index, double value)
{
    // All three components are re-read from the current colour and only one is replaced, so moving
    // one slider keeps the other two. Alpha is forced to fully opaque.
    double components[3] = {component(0), component(1), component(2)};
    components[std::clamp(index, 0, 2)] = std::clamp(value, 0.0, 1.0);
    if (m_color.write)
        m_color.write(
            QColor::fromHsvF(float(components[0]), float(components[1]), float(components[2]), 1.0f));
    refresh();
}

void NestColorChooser::refresh()
{
    QWidget::update();
    for (int i = 0; i < 3; ++i) {
        if (!m_sliders[i])
            continue;
        // Blocks valueChanged while the slider is set from the colour. Otherwise each refresh
        // would call setComponent, write the rounded value back and refresh again.
        const QSignalBlocker blocker(m_sliders[i]);
        // For example, a saturation of 0.3337 puts the slider at 334.
        m_sliders[i]->setValue(qRound(component(i) * sliderSteps));
    }
    if (m_popover) {
        setNestPalette(m_popover, nestPalette(this));
        m_popover->update();
    }
}

} // namespace pebbo
