/*
 * Exercises the nest decoration page and its helpers through a CompanionFixture that supplies a
 * store, a host and a temporary folder. The view tests drive the name field, the style buttons and
 * the colour choosers, then read back the store's decoration and the personal data file to see
 * what was written. Later tests check NestColorChooser's swatch list and accessible names, the
 * sidebar ink of the pet styles, NestBackdrop painting, Symbol drawing for each icon name the
 * pages use, and how CompanionBrand loads, caches and forgets portrait images from the main
 * bundle.
 */
#include "companion/nest_decoration_view.h"

#include "companion/cocoa_button.h"
#include "companion/companion_brand.h"
#include "companion/nest_backdrop.h"
#include "companion/symbol.h"
#include "companion_fixture.h"
#include "platform/bundle.h"
#include "store/color_hex.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>

using namespace pebbo;
using namespace pebbo::testing;

// Blank text disables save, and Return then leaves both the stored name and the hint as they were.
// Padded text is trimmed before it is stored. Over-long text is cut to its first 24 characters.
TEST(NestDecorationView, SavesTheCleanedNameAtOnce)
{
    CompanionFixture fixture;
    NestDecorationView view(fixture.store.get(), fixture.host.get());
    EXPECT_EQ(view.nameField()->text(), "Pebbo 的小窝");
    EXPECT_EQ(view.nameMessage()->text(), "最多 24 个字，会用于小窝标题、侧栏和打开入口。");

    // Three spaces trim to nothing, so save is disabled; Return still fires, but the default name
    // stays in the store.
    view.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(view.saveButton()->isEnabled());
    emit view.nameField()->returnPressed();
    EXPECT_EQ(fixture.store->decoration().name, "Pebbo 的小窝");
    EXPECT_EQ(view.nameMessage()->text(), "最多 24 个字，会用于小窝标题、侧栏和打开入口。");

    // The field is rewritten with the trimmed text as well, so what the user sees matches what was
    // stored.
    view.nameField()->setText(QStringLiteral("  阳台小屋  "));
    emit view.nameField()->returnPressed();
    EXPECT_EQ(fixture.store->decoration().name, "阳台小屋");
    EXPECT_EQ(view.nameField()->text(), "阳台小屋");
    EXPECT_EQ(view.nameMessage()->text(), "名字已保存。");
    // Written at once, not after the store's delay.
    QFile saved(fixture.folder.filePath(QStringLiteral("data/personal.json")));
    // The file is read at once, with no turn of the event loop in between, so the check only
    // passes if the save wrote synchronously.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(QStringLiteral("阳台小屋")));

    // Thirty characters; clicking save keeps only the first 24, the same limit the hint text
    // states.
    const QString thirty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
    view.nameField()->setText(thirty);
    view.saveButton()->click();
    EXPECT_EQ(fixture.store->decoration().name, thirty.left(24));
}

// Original is the starting style and shows the colour card. A pet style keeps the chosen colours
// in the store but hides the card. Restoring colours resets both hex values and the style but
// leaves the name.
TEST(NestDecorationView, StylesPresetsAndRestoringColours)
{
    CompanionFixture fixture;
    NestDecorationView view(fixture.store.get(), fixture.host.get());
    EXPECT_TRUE(
        CompanionFixture::one<QAbstractButton>(&view, "style:original")->property("selected").toBool());
    EXPECT_FALSE(CompanionFixture::one<QAbstractButton>(&view, "style:dusto")->property("selected").toBool());
    EXPECT_FALSE(view.colorCard()->isHidden());

    // usePreset sets the sidebar colour and colorBinding(false) sets the page colour, as the
    // stored values show; the style click that follows must not overwrite either of them.
    view.usePreset(QStringLiteral("#234A3B"));
    view.colorBinding(false).write(colorFromHex(QStringLiteral("#FFFFFF")));
    CompanionFixture::one<QAbstractButton>(&view, "style:dusto")->click();
    NestDecoration stored = fixture.store->decoration();
    EXPECT_EQ(stored.style, NestStyle::dusto);
    EXPECT_EQ(stored.sidebarHex, "#234A3B");
    EXPECT_EQ(stored.pageHex, "#FFFFFF");
    EXPECT_TRUE(view.colorCard()->isHidden());
    CompanionFixture::one<QAbstractButton>(&view, "style:original")->click();
    EXPECT_FALSE(view.colorCard()->isHidden());

    // A name is saved first so the restore step can be shown to keep it.
    view.nameField()->setText(QStringLiteral("小屋"));
    view.saveName();
    // Restore writes back #624734 and #F8F4EE, the same pair the default palette uses, and sets
    // the style back to original.
    CompanionFixture::one<QAbstractButton>(&view, "restoreColours")->click();
    stored = fixture.store->decoration();
    EXPECT_EQ(stored.sidebarHex, "#624734");
    EXPECT_EQ(stored.pageHex, "#F8F4EE");
    EXPECT_EQ(stored.name, "小屋");
    EXPECT_EQ(stored.style, NestStyle::original);
}

// hexText rounds each channel to the nearest 8-bit value: 0.5 × 255 = 127.5 rounds to 128, which
// is 0x80, giving #808080.
TEST(NestDecorationView, ColourTextsRoundToTheNearest24BitColour)
{
    EXPECT_EQ(NestDecorationView::hexText(QColor::fromRgbF(0.5f, 0.5f, 0.5f)),
              std::optional<QString>("#808080"));
    EXPECT_EQ(NestDecorationView::hexText(Qt::white), std::optional<QString>("#FFFFFF"));
    EXPECT_EQ(NestDecorationView::hexText(QColor(0x12, 0xAB, 0x0F)), std::optional<QString>("#12AB0F"));

    CompanionFixture fixture;
    NestDecorationView view(fixture.store.get(), fixture.host.get());
    // chooser(false) is the page colour chooser, because picking a swatch on it writes pageHex.
    NestColorChooser *chooser = view.chooser(false);
    chooser->pickSwatch(QStringLiteral("#FFFFFF"));
    EXPECT_EQ(fixture.store->decoration().pageHex, "#FFFFFF");
    // The brightness slider writes through the binding; the stored text is a valid colour text.
    chooser->setComponent(2, 0.5);
    EXPECT_EQ(fixture.store->decoration().pageHex, "#808080");
    // The component reads back as 128/255, the rounded stored value, not the 0.5 that was set.
    EXPECT_NEAR(chooser->component(2), 128 / 255.0, 1e-6);
    chooser->show(true);
    // Showing the chooser builds its popover with three sliders. The third maps the component onto
    // 0 to 1000, so 128/255 × 1000 ≈ 501.96 rounds to 502.
    const QList<QSlider *> sliders = chooser->popover()->findChildren<QSlider *>();
    ASSERT_EQ(sliders.size(), 3);
    EXPECT_EQ(sliders.at(2)->value(), qRound(128 / 255.0 * 1000));
    chooser->show(false);
    EXPECT_FALSE(chooser->isShowing());
}

TEST(NestColorChooser, TwentySwatchesInGridOrder)
{
    // The swatch list is fixed at 20 entries, and its order is the grid order, so index 18 and the
    // ends are checked by position.
    ASSERT_EQ(NestColorChooser::swatches().size(), 20);
    EXPECT_EQ(NestColorChooser::swatches().first(), "#F8F4EE");
    EXPECT_EQ(NestColorChooser::swatches().at(18), "#FFFFFF");
    EXPECT_EQ(NestColorChooser::swatches().last(), "#353535");
    QColor colour = Qt::red;
    // The binding is a getter and a setter over a local colour; the chooser needs only these two
    // functions and no store.
    NestColorChooser chooser(QStringLiteral("左边的颜色"),
                             {[&colour] { return colour; }, [&colour](const QColor &c) { colour = c; }});
    chooser.show(true);
    QStringList names;
    // Swatch buttons carry accessible names made of a label prefix and their hex text; the check
    // looks for one such name.
    for (QAbstractButton *swatch : chooser.popover()->findChildren<QAbstractButton *>())
        names << swatch->accessibleName();
    EXPECT_TRUE(names.contains("颜色 #25372D"));
    chooser.show(false);
}

TEST(StylePreview, SidebarInkOfThePetStyles)
{
    NestDecoration decoration;
    decoration.style = NestStyle::pebbo;
    // 0.124 is below the 0.179 ink threshold pinned in the palette tests, so white ink follows.
    EXPECT_NEAR(NestPalette::lightness(NestPalette(decoration).sideNS), 0.124, 0.002);
    EXPECT_EQ(NestPalette(decoration).sidebarInk(), QColor(Qt::white));
    decoration.style = NestStyle::dusto;
    EXPECT_EQ(NestPalette(decoration).sidebarInk(), QColor(Qt::white));
}

TEST(NestBackdrop, PetStylesDrawPastTheTopRightCorner)
{
    NestDecoration decoration;
    decoration.style = NestStyle::pebbo;
    // A QImage made this way starts uninitialised, so the two checked pixels hold only what the
    // backdrop painted.
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    NestBackdrop::paint(painter, QRectF(0, 0, 400, 300), NestPalette(decoration));
    painter.end();
    // The page colour at the bottom left, the warm circle near the top right.
    EXPECT_EQ(image.pixelColor(5, 295).name(), QStringLiteral("#fff5e5"));
    // Only checks that the corner differs from the page colour, not which colour is painted there.
    EXPECT_NE(image.pixelColor(395, 5).name(), QStringLiteral("#fff5e5"));
}

TEST(Symbol, EveryNameThePagesUseIsDrawn)
{
    for (const char *name : {"pawprint",
                             "pawprint.fill",
                             "tshirt",
                             "checkmark.circle",
                             "checkmark.circle.fill",
                             "circle",
                             "note.text",
                             "paintbrush.pointed",
                             "slider.horizontal.3",
                             "arrow.down.circle",
                             "moon",
                             "moon.fill",
                             "moon.stars",
                             "heart",
                             "cursorarrow",
                             "pencil",
                             "pencil.line",
                             "trash",
                             "plus",
                             "xmark",
                             "pin",
                             "pin.fill",
                             "paintpalette",
                             "house",
                             "star.fill"}) {
        // Each symbol is drawn at 24 px in black. Any pixel with nonzero alpha counts as ink, and
        // more than 20 such pixels counts as drawn.
        const QImage image = Symbol::pixmap(QString::fromLatin1(name), 24, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        // Streaming the name into the failure message shows which symbol came out blank.
        EXPECT_GT(inked, 20) << name;
    }
    EXPECT_FALSE(Symbol::exists(QStringLiteral("no.such.symbol")));
}

TEST(CompanionBrand, ForgottenPortraitsLoadAgainAsTheSamePictureAndHeldOnesStay)
{
    QTemporaryDir folder;
    const QString bundleRoot = folder.filePath("Bundle");
    QDir().mkpath(bundleRoot + "/Resources/Brand");
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(bundleRoot + "/Resources/Brand/natural.png"));
    // The real main bundle is kept so it can be put back after one rooted at the temporary folder
    // is swapped in.
    const Bundle original = Bundle::main();
    Bundle::setMainForTesting(Bundle(bundleRoot, QJsonObject()));
    CompanionBrand brand;
    const Outfit natural = Outfit::defaults().first();
    const Image first = brand.portrait(natural, PetID::pebbo);
    ASSERT_TRUE(first);
    // While the portrait is cached, a second request returns the same Image handle.
    EXPECT_EQ(brand.portrait(natural, PetID::pebbo), first);
    // The pixels are copied out so they can be compared after the cache is forgotten.
    const QImage pixels = *first;

    // After forget, a new request yields a different handle with equal pixels, while the old
    // handle still holds its picture. Forgetting drops the cache entry but does not clear images
    // already handed out.
    brand.forget();
    const Image again = brand.portrait(natural, PetID::pebbo);
    // The bundle is restored before the assertions, so a failing ASSERT cannot leave the test
    // bundle in place as the main one.
    Bundle::setMainForTesting(original);
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(*again, pixels);
    EXPECT_EQ(*first, pixels);
    // The cache now holds the new image under the outfit id.
    EXPECT_EQ(brand.portraits().at("natural"), again);
}

TEST(CompanionBrand, BundlePortraitsWinOverTheWorkingFolderAndNeverServeTheSecondPet)
{
    QTemporaryDir folder;
    const QString bundleRoot = folder.filePath("Bundle");
    QDir().mkpath(bundleRoot + "/Resources/Brand");
    QDir().mkpath(folder.filePath("work/assets/brand"));
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(6, 6, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(bundleRoot + "/Resources/Brand/natural.png"));
    // The working folder holds a blue 6×6 natural.png and icon.png, so an image's size tells which
    // source it came from.
    ASSERT_TRUE(blue.save(folder.filePath("work/assets/brand/natural.png")));
    ASSERT_TRUE(blue.save(folder.filePath("work/assets/brand/icon.png")));
    const QString previous = QDir::currentPath();
    // assets/brand is found relative to the current directory, so the test switches into the work
    // folder.
    QDir::setCurrent(folder.filePath("work"));
    const Bundle original = Bundle::main();
    Bundle::setMainForTesting(Bundle(bundleRoot, QJsonObject()));
    // natural exists in both places and comes from the bundle (4×4); icon exists only in the work
    // folder (6×6); an unknown name gives an empty Image.
    const Image natural = CompanionBrand::load(QStringLiteral("natural"));
    const Image icon = CompanionBrand::load(QStringLiteral("icon"));
    const Image missing = CompanionBrand::load(QStringLiteral("none-such"));
    CompanionBrand brand;
    // Pictures load when first asked for: here, while the test bundle is the main one.
    brand.portraits();
    // The directory and the bundle are both put back before any assertion can return early.
    QDir::setCurrent(previous);
    Bundle::setMainForTesting(original);
    ASSERT_TRUE(natural);
    EXPECT_EQ(natural->size(), QSize(4, 4));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(6, 6));
    EXPECT_FALSE(missing);
    ASSERT_EQ(brand.portraits().count(QStringLiteral("natural")), 1u);
    Outfit builtIn = Outfit::defaults().first();
    ASSERT_EQ(builtIn.id, "natural");
    EXPECT_EQ(brand.portrait(builtIn, PetID::pebbo), brand.portraits().at("natural"));
    // The second pet does not get the cached portrait of the built-in outfit.
    EXPECT_NE(brand.portrait(builtIn, PetID::dusto), brand.portraits().at("natural"));
}
