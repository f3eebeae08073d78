/*
 * A panel for editing the nest decoration kept in PetStore. It holds a name card with a line edit
 * and save button, one selectable card per NestStyle, and a colour card with two NestColorChooser
 * widgets, sidebar presets and a restore button. Every edit goes through `assign`, which copies
 * the store's decoration, changes the copy and passes it back with setDecoration. The view listens
 * to stateChanged; `sync` rebuilds the style cards, shows the colour card only for the original
 * style and refreshes both choosers. In this file, only saving the name also calls the store's
 * save.
 */
#include "companion/nest_decoration_view.h"

#include "companion/cocoa_button.h"
#include "companion/companion_brand.h"
#include "companion/companion_ui.h"
#include "companion/nest_backdrop.h"
#include "companion/portrait_view.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "store/color_hex.h"
#include "store/pet_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace pebbo {

namespace {

// The values restoreColours writes back; the sidebar default is also the first entry of
// sidebarPresets.
const QString defaultSidebar = QStringLiteral("#624734");
const QString defaultPage = QStringLiteral("#F8F4EE");

QWidget *symbolHeading(const QString &symbol, const QString &text, const NestPalette &palette)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new SymbolView(symbol, 15, row);
    icon->setColor(palette.text());
    layout->addWidget(icon);
    layout->addWidget(
        CompanionUi::label(text, CompanionUi::font(14, QFont::DemiBold), palette.text(), false, row));
    // The trailing stretch keeps the icon and text packed at the left.
    layout->addStretch(1);
    return row;
}

// The small picture of a style: a sidebar strip beside a page area with the style's backdrop.
class StylePreview : public QWidget {
public:
    StylePreview(const NestPalette &preview, QWidget *parent)
        : QWidget(parent)
        , m_preview(preview)
    {
        setFixedSize(160, 106);
        // The portrait is fetched once, here. The dusto style shows the dusto pet, and any other
        // non-original style shows pebbo.
        if (preview.style != NestStyle::original) {
            const PetID pet = preview.style == NestStyle::dusto ? PetID::dusto : PetID::pebbo;
            m_portrait = CompanionBrand::shared().portrait(Outfit::defaults().first(), pet);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        // A 44 px sidebar strip; the page area takes the remaining 116 px of the 160 px width.
        const QRectF strip(0, 0, 44, 106);
        painter.fillRect(strip, m_preview.sideNS);
        const QColor ink = m_preview.sidebarInk();
        Symbol::draw(painter, QStringLiteral("pawprint.fill"), QRectF(11, 12, 14, 14), ink);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(ink, 0.3));
        for (int i = 0; i < 3; ++i)
            painter.drawRoundedRect(QRectF(11, 35 + i * 9, 21, 3), 1.5, 1.5);
        const QRectF page(44, 0, 116, 106);
        painter.save();
        // Translated so the backdrop's area starts at the origin. NestBackdrop::paint places its
        // decoration from the area's right and top edges, so it lands at the preview page's
        // top-right.
        painter.translate(page.topLeft());
        NestBackdrop::paint(painter, QRectF(0, 0, page.width(), page.height()), m_preview);
        painter.restore();
        painter.setClipPath(clip);
        if (m_preview.style == NestStyle::original) {
            Symbol::draw(painter, QStringLiteral("house"),
                         QRectF(page.center().x() - 17, page.center().y() - 17, 34, 34), m_preview.accent(),
                         0.7);
        } else if (m_portrait && !m_portrait->isNull()) {
            // Fits the portrait inside 83 x 94 keeping its aspect ratio; a 200 x 200 image becomes
            // 83 x 83, centred in the page area.
            const QSizeF size = QSizeF(m_portrait->size()).scaled(QSizeF(83, 94), Qt::KeepAspectRatio);
            const QRectF target(page.center().x() - size.width() / 2, page.center().y() - size.height() / 2,
                                size.width(), size.height());
            painter.drawImage(target, *m_portrait);
        }
    }

private:
    NestPalette m_preview;
    Image m_portrait;
};

// A sidebar preset: a small filled circle.
class PresetButton : public QAbstractButton {
public:
    PresetButton(const QString &hex, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(colorFromHex(hex))
    {
        setFixedSize(23, 23);
        setToolTip(QStringLiteral("使用配色 ") + hex);
        setAccessibleName(QStringLiteral("使用配色 ") + hex);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(nestPalette(this).text(), 0.2), 1));
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor m_color;
};

} // namespace

const QStringList &NestDecorationView::sidebarPresets()
{
    static const QStringList list{"#624734", "#234A3B", "#455D7A", "#78536B", "#BE9066"};
    return list;
}

NestDecorationView::NestDecorationView(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    // Colours are taken from the parent's nest palette once, at construction.
    const NestPalette palette = nestPalette(parent);
    QPalette colours = this->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(role, palette.text());
    colours.setColor(QPalette::PlaceholderText, withOpacity(palette.text(), 0.45));
    // In dark palettes the line edit's background uses the page colour instead of white.
    colours.setColor(QPalette::Base, palette.dark ? palette.pageNS : QColor(Qt::white));
    colours.setColor(QPalette::Button, palette.cardSurface());
    setPalette(colours);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(CompanionUi::label(QStringLiteral("小窝装修"), CompanionUi::font(25, QFont::DemiBold),
                                          palette.text()));
    heading->addWidget(CompanionUi::label(QStringLiteral("起一个喜欢的名字，把这里布置成你的样子。"),
                                          CompanionUi::font(12), withOpacity(palette.text(), 0.72), true));
    layout->addLayout(heading);

    auto *nameCard = new Surface(SurfaceStyle{16, SurfaceStyle::cardSurface(), {}, 1});
    auto *nameLayout = new QVBoxLayout(nameCard);
    nameLayout->setContentsMargins(18, 18, 18, 18);
    nameLayout->setSpacing(12);
    nameLayout->addWidget(
        symbolHeading(QStringLiteral("pencil.line"), QStringLiteral("小窝的名字"), palette));
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    m_name = new QLineEdit(nameCard);
    m_name->setPlaceholderText(QStringLiteral("给小窝起个名字"));
    m_name->setFont(CompanionUi::font(13));
    // This text is set before the textChanged connection below exists, which is why the save
    // button's initial state is set separately after the connections.
    m_name->setText(store->decoration().name);
    nameRow->addWidget(m_name, 1);
    m_saveButton = new CocoaButton(QStringLiteral("保存名字"), nameCard);
    nameRow->addWidget(m_saveButton);
    nameLayout->addLayout(nameRow);
    m_message = CompanionUi::label(QString(), CompanionUi::font(11), withOpacity(palette.text(), 0.72), true,
                                   nameCard);
    nameLayout->addWidget(m_message);
    layout->addWidget(nameCard);

    layout->addWidget(CompanionUi::label(QStringLiteral("选一种小窝风格"),
                                         CompanionUi::font(16, QFont::DemiBold), palette.text()));
    m_styleLayout = new QVBoxLayout;
    m_styleLayout->setSpacing(22);
    layout->addLayout(m_styleLayout);
    m_colorCard = buildColorCard();
    layout->addWidget(m_colorCard);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The button stays disabled while cleanName would reduce the text to nothing.
        m_saveButton->setEnabled(!NestDecoration::cleanName(text).isEmpty());
    });
    connect(m_name, &QLineEdit::returnPressed, this, &NestDecorationView::saveName);
    connect(m_saveButton, &QAbstractButton::clicked, this, &NestDecorationView::saveName);
    m_saveButton->setEnabled(!NestDecoration::cleanName(m_name->text()).isEmpty());
    connect(store, &PetStore::stateChanged, this, &NestDecorationView::sync);
    // Called last, because sync uses m_message, m_colorCard and both choosers, which must all
    // exist by then.
    sync();
}

// Does nothing without a store. Widgets are not updated here; the view only changes the store's
// decoration.
void NestDecorationView::assign(const std::function<void(NestDecoration &)> &change)
{
    if (!m_store)
        return;
    // A copy is edited and written back whole, so each change replaces the full decoration in one
    // setDecoration call.
    NestDecoration decoration = m_store->decoration();
    change(decoration);
    m_store->setDecoration(decoration);
}

void NestDecorationView::saveName()
{
    if (!m_store)
        return;
    const QString cleaned = NestDecoration::cleanName(m_name->text());
    if (cleaned.isEmpty())
        return;
    assign([&cleaned](NestDecoration &decoration) { decoration.name = cleaned; });
    // Writes the cleaned name back, so the field shows exactly what was stored. This also fires
    // textChanged and updates the button.
    m_name->setText(cleaned);
    // Kept in a member so the confirmation survives later syncs, which would otherwise restore the
    // default hint.
    m_nameMessage = QStringLiteral("名字已保存。");
    m_store->save();
    sync();
}

void NestDecorationView::chooseStyle(NestStyle style)
{
    // Only the style changes; the custom hex colours stay as they are when switching styles.
    assign([style](NestDecoration &decoration) { decoration.style = style; });
}

void NestDecorationView::usePreset(const QString &hex)
{
    assign([&hex](NestDecoration &decoration) { decoration.sidebarHex = hex; });
}

void NestDecorationView::restoreColours()
{
    assign([](NestDecoration &decoration) {
        decoration.sidebarHex = defaultSidebar;
        decoration.pageHex = defaultPage;
    });
}

std::optional<QString> NestDecorationView::hexText(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // An invalid colour yields nullopt, and the write binding then skips the change.
    if (!rgb.isValid())
        return std::nullopt;
    // Each channel becomes 0 to 255 by rounding; for example, a red of 0.5 gives lround(127.5) =
    // 128, written as "80".
    auto channel = [](float value) { return int(std::lround(double(value) * 255.0)); };
    return QString::asprintf("#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()),
                             channel(rgb.blueF()));
}

NestColorChooser::Binding NestDecorationView::colorBinding(bool sidebar)
{
    // The choosers hold these closures. The QPointer makes them harmless after the view is
    // destroyed: reads return an invalid colour and writes are ignored.
    QPointer<NestDecorationView> self = this;
    return {[self, sidebar] {
                if (!self || !self->m_store)
                    return QColor();
                const NestDecoration decoration = self->m_store->decoration();
                return colorFromHex(sidebar ? decoration.sidebarHex : decoration.pageHex);
            },
            [self, sidebar](const QColor &color) {
                const std::optional<QString> hex = hexText(color);
                if (!self || !hex)
                    return;
                self->assign([&](NestDecoration &decoration) {
                    (sidebar ? decoration.sidebarHex : decoration.pageHex) = *hex;
                });
            }};
}

QWidget *NestDecorationView::buildColorCard()
{
    // Colours are taken from the parent widget's nest palette when the card is built.
    const NestPalette palette = nestPalette(parentWidget());
    auto *card = new Surface(SurfaceStyle{16, SurfaceStyle::cardSurface(), {}, 1}, this);
    card->setObjectName(QStringLiteral("colorCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(15);
    layout->addWidget(
        symbolHeading(QStringLiteral("paintpalette"), QStringLiteral("原小窝 · 自选颜色"), palette));
    auto *choosers = new QHBoxLayout;
    choosers->setSpacing(30);
    m_sidebarChooser = new NestColorChooser(QStringLiteral("左边的颜色"), colorBinding(true), card);
    m_pageChooser = new NestColorChooser(QStringLiteral("页面的颜色"), colorBinding(false), card);
    choosers->addWidget(m_sidebarChooser);
    choosers->addWidget(m_pageChooser);
    choosers->addStretch(1);
    layout->addLayout(choosers);
    auto *presets = new QHBoxLayout;
    presets->setSpacing(9);
    for (const QString &hex : sidebarPresets()) {
        auto *preset = new PresetButton(hex, card);
        // Each preset changes only the sidebar colour; the page colour is left as it is.
        connect(preset, &QAbstractButton::clicked, this, [this, hex] { usePreset(hex); });
        presets->addWidget(preset);
    }
    presets->addStretch(1);
    auto *restore = new ContentButton;
    restore->setObjectName(QStringLiteral("restoreColours"));
    auto *restoreLayout = new QHBoxLayout(restore);
    restoreLayout->setContentsMargins(0, 0, 0, 0);
    restoreLayout->addWidget(CompanionUi::label(QStringLiteral("恢复原配色"), CompanionUi::font(11),
                                                palette.accent(), false, restore));
    restore->finishContent();
    connect(restore, &QAbstractButton::clicked, this, &NestDecorationView::restoreColours);
    presets->addWidget(restore);
    layout->addLayout(presets);
    layout->addWidget(
        CompanionUi::label(QStringLiteral("切换风格后，自选颜色仍会保留。名字与装修只保存在这台 Mac。"),
                           CompanionUi::font(11), withOpacity(palette.text(), 0.72), true, card));
    return card;
}

void NestDecorationView::sync()
{
    if (!m_store)
        return;
    // The default hint shows until a name has been saved in this view.
    m_message->setText(m_nameMessage.isEmpty()
                           ? QStringLiteral("最多 24 个字，会用于小窝标题、侧栏和打开入口。")
                           : m_nameMessage);
    // Cards are rebuilt on every sync, so the border, the check mark and the "selected" property
    // follow the store's current style.
    rebuildStyleCards();
    // Custom colours can be edited only while the original style is selected.
    m_colorCard->setVisible(m_store->decoration().style == NestStyle::original);
    m_sidebarChooser->refresh();
    m_pageChooser->refresh();
}

void NestDecorationView::rebuildStyleCards()
{
    CompanionUi::clear(m_styleLayout);
    const NestDecoration decoration = m_store->decoration();
    // One card per NestStyle, in the order allCases gives.
    for (NestStyle style : allCases<NestStyle>())
        m_styleLayout->addWidget(styleCard(style, decoration));
}

QWidget *NestDecorationView::styleCard(NestStyle style, const NestDecoration &decoration)
{
    const bool selected = decoration.style == style;
    const NestPalette palette = nestPalette(this);
    // Only the style is replaced, so each preview is drawn from the current decoration as it would
    // look in that style.
    NestDecoration previewDecoration = decoration;
    previewDecoration.style = style;
    auto *card = new ContentButton(SurfaceStyle{16, [](const NestPalette &p) { return p.cardSurface(); },
                                                [selected](const NestPalette &p) {
                                                    // Only the selected card gets a 1.5 px accent border
                                                    // at 60% opacity; the others get a transparent
                                                    // border of the same width.
                                                    return selected ? withOpacity(p.accent(), 0.6)
                                                                    : QColor(Qt::transparent);
                                                },
                                                1.5});
    // Each card gets a distinct object name made from the style's raw value.
    card->setObjectName(QStringLiteral("style:") + rawValue(style));
    card->setAccessibleName(title(style));
    card->setProperty("selected", selected);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(18);
    row->addWidget(new StylePreview(NestPalette(previewDecoration), card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(9);
    texts->addWidget(CompanionUi::label(title(style), CompanionUi::font(15, QFont::DemiBold), palette.text(),
                                        false, card));
    texts->addWidget(CompanionUi::label(detail(style), CompanionUi::font(11),
                                        withOpacity(palette.text(), 0.72), true, card));
    row->addLayout(texts, 1);
    auto *mark = new SymbolView(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                21, card);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setColor(palette.accent());
    row->addWidget(mark);
    card->finishContent();
    // The style is captured by value, so each card keeps choosing its own style after the loop
    // moves on.
    connect(card, &QAbstractButton::clicked, this, [this, style] { chooseStyle(style); });
    return card;
}

} // namespace pebbo
