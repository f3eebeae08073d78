/*
 * Builds the companion window: a sidebar fixed at 196 pixels with the nest name, page entries,
 * quiet line, update link and version, beside a scroll area holding a warning banner and one page
 * at a time. The store drives all of it. stateChanged recomputes the palette and rebuilds the
 * sidebar, selectedPageChanged rebuilds the sidebar and swaps the page, and the warning and
 * saving-issue signals refresh only the banner. The sidebar and pages are rebuilt from scratch
 * rather than updated in place, and the old widgets are deleted later so a button whose click
 * caused the rebuild can finish its signal.
 */
#include "companion/companion_view.h"

#include "companion/companion_ui.h"
#include "companion/home_page.h"
#include "companion/nest_backdrop.h"
#include "companion/nest_decoration_view.h"
#include "companion/notes_view.h"
#include "companion/reminders_view.h"
#include "companion/settings_page.h"
#include "companion/surface.h"
#include "companion/symbol.h"
#include "companion/wardrobe_page.h"
#include "store/pet_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pebbo {

namespace {

// The one nest name that gets the two-size header; rebuildSidebar compares the decoration's name
// to it exactly, and any other name gets a plain wrapped label.
const QString defaultName = QStringLiteral("Pebbo 的小窝");

// The page area: a vertical scroll view over the backdrop of the palette in force.
class BackdropScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Paints the backdrop directly onto the viewport on each repaint, with the palette found from
    // this widget; the page content is kept non-filling so this shows through.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(viewport());
        NestBackdrop::paint(painter, QRectF(viewport()->rect()), nestPalette(this));
    }
};

// The sidebar: its own colour behind its entries.
class SidebarPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole panel with the palette's sidebar colour, looked up on each paint so a
    // palette change shows on the next repaint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nestPalette(this).sideNS);
    }
};

// A symbol followed by a one-line label in the same colour, pushed left by a trailing stretch; the
// sidebar uses it for the quiet line and the update link.
QWidget *symbolRow(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                   int spacing, int symbolSize)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto *icon = new SymbolView(symbol, symbolSize, row);
    icon->setColor(color);
    layout->addWidget(icon);
    layout->addWidget(CompanionUi::label(text, font, color, false, row));
    layout->addStretch(1);
    return row;
}

// "Pebbo" large and "的小窝" small on one baseline; where the font is too wide for the sidebar,
// "的小窝" goes below rather than being cut.
QWidget *defaultNameHeader(const QColor &ink)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("defaultNestName"));
    QFont big = CompanionUi::font(42, QFont::Black);
    QFont small = CompanionUi::font(16, QFont::DemiBold);
    auto *pebbo = CompanionUi::label(QStringLiteral("Pebbo"), big, ink, false, header);
    auto *nest = CompanionUi::label(QStringLiteral("的小窝"), small, ink, false, header);
    // The width the two parts need side by side: both text advances plus the 7-pixel gap the row
    // layout uses below.
    const int width = QFontMetrics(big).horizontalAdvance(pebbo->text()) + 7 +
                      QFontMetrics(small).horizontalAdvance(nest->text());
    // 196 - 44 is the sidebar's fixed width less its 22-pixel left and right margins, so 152
    // pixels; a wider pair gets a vertical layout with no spacing instead.
    QBoxLayout *layout = width <= 196 - 44 ? static_cast<QBoxLayout *>(new QHBoxLayout(header))
                                           : static_cast<QBoxLayout *>(new QVBoxLayout(header));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(layout->direction() == QBoxLayout::LeftToRight ? 7 : 0);
    // In a row both parts sit on the bottom edge so the descent correction below can line up their
    // baselines; in a column they are left-aligned.
    const Qt::Alignment align =
        layout->direction() == QBoxLayout::LeftToRight ? Qt::AlignBottom : Qt::AlignLeft;
    layout->addWidget(pebbo, 0, align);
    if (layout->direction() == QBoxLayout::LeftToRight) {
        // Bring the small text's baseline down to the large one's.
        nest->setContentsMargins(0, 0, 0, QFontMetrics(big).descent() - QFontMetrics(small).descent());
    }
    layout->addWidget(nest, 0, align);
    layout->addStretch(1);
    return header;
}

} // namespace

// The sidebar's entries in display order, each a symbol name, a label and the page id written to
// selectedPage on click; the static list is built on the first call and shared after that.
const QList<CompanionView::Entry> &CompanionView::entries()
{
    static const QList<Entry> list{
        {QStringLiteral("pawprint"), QStringLiteral("一起待着"), QStringLiteral("home")},
        {QStringLiteral("tshirt"), QStringLiteral("小小衣橱"), QStringLiteral("wardrobe")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("待办提醒"), QStringLiteral("reminders")},
        {QStringLiteral("note.text"), QStringLiteral("随手便签"), QStringLiteral("notes")},
        {QStringLiteral("paintbrush.pointed"), QStringLiteral("小窝装修"), QStringLiteral("decoration")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("偏好设置"), QStringLiteral("settings")},
    };
    return list;
}

// Gives "Pebbo / " followed by the version constant, with the local-preview suffix appended only
// when localPreview is true.
QString CompanionView::versionLine(bool localPreview)
{
    return QStringLiteral("Pebbo / ") + QLatin1String(version) +
           (localPreview ? QStringLiteral(" 本地体验") : QString());
}

// Only the five listed ids pass through unchanged; "home", an empty string and any unknown id all
// map to "home", so showPage always has a page to build.
QString CompanionView::pageFor(const QString &selectedPage)
{
    for (const char *id : {"wardrobe", "reminders", "notes", "settings", "decoration"}) {
        if (selectedPage == QLatin1String(id))
            return selectedPage;
    }
    return QStringLiteral("home");
}

CompanionView::CompanionView(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setMinimumSize(820, 640);
    setFont(CompanionUi::font(13));
    // The palette comes from the store's decoration and is set on this widget before any child
    // exists, so children built later find it through nestPalette.
    m_palette = NestPalette(store->decoration());
    setNestPalette(this, m_palette);

    // Connected before any page exists, so the palette is current when the pages rebuild.
    connect(store, &PetStore::stateChanged, this, &CompanionView::storeChanged);
    // A page change rebuilds the sidebar so the highlight moves, then swaps the page only when the
    // mapped id differs from the one shown.
    connect(store, &PetStore::selectedPageChanged, this, [this] {
        rebuildSidebar();
        showPage(false);
    });
    connect(store, &PetStore::warningChanged, this, &CompanionView::rebuildBanner);
    connect(store, &PetStore::savingIssueChanged, this, &CompanionView::rebuildBanner);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The sidebar's width is fixed, and defaultNameHeader's fit test depends on this value and on
    // the 22-pixel margins set below.
    m_sidebar = new SidebarPanel(this);
    m_sidebar->setFixedWidth(196);
    m_sidebarLayout = new QVBoxLayout(m_sidebar);
    m_sidebarLayout->setContentsMargins(22, 0, 22, 0);
    m_sidebarLayout->setSpacing(8);
    root->addWidget(m_sidebar);

    m_scroll = new BackdropScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With the horizontal bar off and the vertical bar always on, pages are laid out to the
    // viewport's width, and that width stays the same whether or not the content overflows.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(m_scroll, 1);

    m_pageContent = new QWidget;
    m_pageContent->setAutoFillBackground(false);
    // The page layout holds the banner at index 0, then the current page, which showPage inserts
    // at index 1, then a trailing stretch.
    m_pageLayout = new QVBoxLayout(m_pageContent);
    m_pageLayout->setContentsMargins(30, 30, 30, 30);
    m_pageLayout->setSpacing(22);
    // The banner's fill is a fixed orange at 12% opacity whatever the palette; its text colour, by
    // contrast, follows the palette.
    m_bannerBox = new Surface(
        SurfaceStyle{10, [](const NestPalette &) { return withOpacity(QColor(255, 149, 0), 0.12); }, {}, 1});
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(12, 12, 12, 12);
    m_banner = CompanionUi::label(QString(), CompanionUi::font(12), m_palette.text(), true, m_bannerBox);
    bannerLayout->addWidget(m_banner);
    m_pageLayout->addWidget(m_bannerBox);
    m_pageLayout->addStretch(1);
    m_scroll->setWidget(m_pageContent);
    // setWidget makes the content opaque; the backdrop must show through.
    m_pageContent->setAutoFillBackground(false);

    // The order matters: the sidebar and banner exist before the first page, and force builds that
    // page without comparing against m_shownPage.
    rebuildSidebar();
    rebuildBanner();
    showPage(true);
}

// A store warning takes precedence over a saving issue. With no store left in the QPointer, or
// with neither message, the text is empty and rebuildBanner hides the box.
QString CompanionView::bannerText() const
{
    if (!m_store)
        return {};
    if (m_store->warning())
        return *m_store->warning();
    return m_store->savingIssue().value_or(QString());
}

// The palette is re-applied only when the decoration yields a different one. The banner label's
// colour is reset by hand because it was set explicitly, and the viewport is repainted so the
// backdrop changes. The sidebar is rebuilt on every state change, since it reads the name, quiet
// mode and preview flag.
void CompanionView::storeChanged()
{
    const NestPalette palette(m_store->decoration());
    if (!(palette == m_palette)) {
        m_palette = palette;
        setNestPalette(this, m_palette);
        CompanionUi::setLabelColor(m_banner, m_palette.text());
        m_scroll->viewport()->update();
    }
    rebuildSidebar();
}

void CompanionView::rebuildBanner()
{
    const QString text = bannerText();
    m_banner->setText(text);
    m_bannerBox->setVisible(!text.isEmpty());
}

// Rebuilds the whole sidebar from m_palette and the store; clear defers deleting the old widgets
// because this can run from a sidebar button's own click.
void CompanionView::rebuildSidebar()
{
    CompanionUi::clear(m_sidebarLayout);
    const NestPalette palette = m_palette;
    const QColor ink = palette.sidebarInk();
    const NestDecoration decoration = m_store->decoration();

    QWidget *header;
    if (decoration.name == defaultName) {
        header = defaultNameHeader(ink);
    } else {
        auto *label = CompanionUi::label(decoration.name, CompanionUi::font(24, QFont::Bold), ink, true);
        label->setObjectName(QStringLiteral("nestName"));
        header = label;
    }
    // The header gets 25 pixels above and 2 below; the height limit for a long name adds these
    // same margins.
    header->setContentsMargins(0, 25, 0, 2);
    if (header->objectName() == QLatin1String("nestName")) {
        // At most three lines of a long name; the limit holds the margins too, or they eat the text.
        header->setMaximumHeight(header->fontMetrics().lineSpacing() * 3 + 2 + 25 + 2);
    }
    m_sidebarLayout->addWidget(header);
    auto *tagline = CompanionUi::label(QStringLiteral("Pebbo 和 Dusto · 安静陪你"), CompanionUi::font(11),
                                       withOpacity(ink, 0.72), true);
    tagline->setContentsMargins(0, 0, 0, 18);
    m_sidebarLayout->addWidget(tagline);

    // Each entry becomes a ContentButton whose fill is the ink at 14% only for the current page.
    // The colour and the current flag are captured when the button is built, which is why a page
    // or palette change rebuilds the sidebar.
    for (const Entry &entry : entries()) {
        const bool current = m_store->selectedPage() == entry.page;
        auto *button = new ContentButton(SurfaceStyle{10,
                                                      [ink, current](const NestPalette &) {
                                                          return current ? withOpacity(ink, 0.14)
                                                                         : QColor(Qt::transparent);
                                                      },
                                                      {},
                                                      1});
        button->setObjectName(QStringLiteral("nav:") + entry.page);
        button->setAccessibleName(entry.label);
        button->setCheckable(false);
        button->setProperty("highlighted", current);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(11, 13, 11, 13);
        row->setSpacing(12);
        auto *icon = new SymbolView(entry.symbol, 19, button);
        icon->setColor(ink);
        row->addWidget(icon);
        row->addWidget(CompanionUi::label(entry.label,
                                          CompanionUi::font(13, current ? QFont::DemiBold : QFont::Normal),
                                          ink, false, button));
        row->addStretch(1);
        button->finishContent();
        const QString page = entry.page;
        // A click only sets selectedPage; the selectedPageChanged connection then does the rebuild
        // and the page swap. The check skips the call once the store is gone.
        connect(button, &QAbstractButton::clicked, this, [this, page] {
            if (m_store)
                m_store->setSelectedPage(page);
        });
        m_sidebarLayout->addWidget(button);
    }
    m_sidebarLayout->addStretch(1);

    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerColours = divider->palette();
    dividerColours.setColor(QPalette::Window, withOpacity(ink, 0.15));
    divider->setPalette(dividerColours);
    m_sidebarLayout->addWidget(divider);

    // While do-not-disturb is on, the line shows the moon symbol and its quiet text; otherwise it
    // shows the heart and the other text.
    const bool quiet = m_store->settings().dnd;
    auto *quietLine = symbolRow(quiet ? QStringLiteral("moon") : QStringLiteral("heart"),
                                quiet ? QStringLiteral("安静陪伴中") : QStringLiteral("今天也在你身边"),
                                CompanionUi::font(11), withOpacity(ink, 0.75), 6, 13);
    quietLine->setObjectName(QStringLiteral("quietLine"));
    quietLine->setContentsMargins(0, 12, 0, 0);
    m_sidebarLayout->addWidget(quietLine);

    // The update link checks nothing itself; a click selects the settings page.
    auto *update = new ContentButton;
    update->setObjectName(QStringLiteral("checkForUpdates"));
    update->setAccessibleName(QStringLiteral("检查更新"));
    auto *updateLayout = new QHBoxLayout(update);
    updateLayout->setContentsMargins(0, 8, 0, 0);
    updateLayout->addWidget(symbolRow(QStringLiteral("arrow.down.circle"), QStringLiteral("检查更新"),
                                      CompanionUi::font(11), ink, 6, 13));
    update->finishContent();
    connect(update, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->setSelectedPage(QStringLiteral("settings"));
    });
    m_sidebarLayout->addWidget(update);

    auto *versionLabel = CompanionUi::label(versionLine(m_store->localPreview()),
                                            CompanionUi::monospacedFont(10), withOpacity(ink, 0.4));
    versionLabel->setObjectName(QStringLiteral("versionLine"));
    versionLabel->setContentsMargins(0, 0, 0, 10);
    m_sidebarLayout->addWidget(versionLabel);
}

// Without force, nothing happens when the mapped id is unchanged, for example when moving between
// two unknown ids that both map to "home". Otherwise the old page is removed, hidden and deleted
// later. The page for the id is then built, inserted after the banner, and the scroll is reset to
// the top.
void CompanionView::showPage(bool force)
{
    const QString page = pageFor(m_store->selectedPage());
    if (!force && page == m_shownPage)
        return;
    m_shownPage = page;
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    PetStore *store = m_store;
    if (page == QLatin1String("wardrobe"))
        m_page = new WardrobePage(store, m_pageContent);
    else if (page == QLatin1String("reminders"))
        m_page = new RemindersView(store, m_pageContent);
    else if (page == QLatin1String("notes"))
        m_page = new NotesView(store, m_pageContent);
    else if (page == QLatin1String("settings"))
        m_page = new SettingsPage(store, m_pageContent);
    else if (page == QLatin1String("decoration"))
        m_page = new NestDecorationView(store, m_pageContent);
    else
        m_page = new HomePage(store, m_pageContent);
    m_pageLayout->insertWidget(1, m_page);
    m_scroll->verticalScrollBar()->setValue(0);
}

// A column of a large wrapped title over a smaller subtitle at 72% text opacity, 8 pixels apart.
QWidget *CompanionView::title(const QString &title, const QString &subtitle, const NestPalette &palette)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(
        CompanionUi::label(title, CompanionUi::font(25, QFont::DemiBold), palette.text(), true, box));
    layout->addWidget(
        CompanionUi::label(subtitle, CompanionUi::font(12), withOpacity(palette.text(), 0.72), true, box));
    return box;
}

// Fills the button the caller passes in with an accent symbol beside a title and a wrapped text,
// and returns that same button; callers call finishContent on it afterwards.
QWidget *CompanionView::smallCard(const QString &icon, const QString &title, const QString &text,
                                  const NestPalette &palette, QWidget *button)
{
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(17, 17, 17, 17);
    row->setSpacing(12);
    auto *symbol = new SymbolView(icon, 21, button);
    symbol->setColor(palette.accent());
    row->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(
        CompanionUi::label(title, CompanionUi::font(13, QFont::DemiBold), palette.text(), false, button));
    texts->addWidget(
        CompanionUi::label(text, CompanionUi::font(11), withOpacity(palette.text(), 0.72), true, button));
    row->addLayout(texts, 1);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return button;
}

// A fixed-size chip with accent-coloured text on a fill of the accent at 7%.
QWidget *CompanionView::tag(const QString &text, const NestPalette &palette)
{
    auto *chip = new Surface(
        SurfaceStyle{5, [](const NestPalette &p) { return withOpacity(p.accent(), 0.07); }, {}, 1});
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->addWidget(CompanionUi::label(text, CompanionUi::font(10), palette.accent(), false, chip));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// The card's own layout is handed back through content, so callers append their controls below the
// title; content must point to a valid pointer.
QWidget *CompanionView::settingCard(const QString &title, const NestPalette &palette, QVBoxLayout **content)
{
    auto *card = new Surface(SurfaceStyle{14, SurfaceStyle::cardSurface(), {}, 1});
    card->setFont(CompanionUi::font(12));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    layout->addWidget(
        CompanionUi::label(title, CompanionUi::font(14, QFont::DemiBold), palette.text(), false, card));
    *content = layout;
    return card;
}

} // namespace pebbo
