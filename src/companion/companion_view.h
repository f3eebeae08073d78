#pragma once

#include "companion/nest_palette.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pebbo {

class StorePage;

// The root view of the local edition's companion window: a sidebar with the nest's name, six page
// entries and status lines, and a scrolling page area showing the page the store's `selectedPage`
// names. It keeps no state of its own and hands the palette of the store's decoration down to every
// page; it can be let go of and made again at any time (the health hint is scheduled by HealthSchedule).
class CompanionView : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString symbol;
        QString label;
        QString page;
    };
    static const QList<Entry> &entries();
    static constexpr const char *version = "0.7.0";
    static QString versionLine(bool localPreview);

    explicit CompanionView(PetStore *store, QWidget *parent = nullptr);

    PetStore *store() const { return m_store; }
    // The page id shown now ("home" for an id outside the table).
    const QString &shownPage() const { return m_shownPage; }
    QWidget *currentPage() const { return m_page; }
    QScrollArea *pageArea() const { return m_scroll; }
    // The banner text shown, empty when there is none.
    QString bannerText() const;

    // The shared pieces the pages use.
    static QWidget *title(const QString &title, const QString &subtitle, const NestPalette &palette);
    static QWidget *smallCard(const QString &icon, const QString &title, const QString &text,
                              const NestPalette &palette, QWidget *button);
    static QWidget *tag(const QString &text, const NestPalette &palette);
    // A titled settings card; its content goes into the returned layout.
    static QWidget *settingCard(const QString &title, const NestPalette &palette, QVBoxLayout **content);

    // The page the id selects: "wardrobe", "reminders", "notes", "settings", "decoration", else home.
    static QString pageFor(const QString &selectedPage);

private:
    void storeChanged();
    void rebuildSidebar();
    void rebuildBanner();
    void showPage(bool force);

    QPointer<PetStore> m_store;
    QWidget *m_sidebar = nullptr;
    QVBoxLayout *m_sidebarLayout = nullptr;
    QWidget *m_pageArea = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_pageContent = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QLabel *m_banner = nullptr;
    QWidget *m_bannerBox = nullptr;
    QWidget *m_page = nullptr;
    QString m_shownPage;
    NestPalette m_palette;
};

} // namespace pebbo
