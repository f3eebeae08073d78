#pragma once

#include <QMainWindow>

#include <functional>

namespace pebbo {

// The companion window. While it is closed nothing of it is kept but the frame (title, palette, menu
// bar, place and size): its content and its window-system resources are let go of when it closes, the
// freed memory goes back to the system, and the content is made again, as new, when it is shown.
class CompanionWindow : public QMainWindow {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(QWidget *parent)>;
    explicit CompanionWindow(ContentFactory makeContent, QWidget *parent = nullptr);

    void setVisible(bool visible) override;
    // True while the window holds its content (from being shown until just after it closes).
    bool holdsContent() const { return centralWidget() != nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void letGo();

    ContentFactory m_makeContent;
};

} // namespace pebbo
