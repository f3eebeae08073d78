#pragma once

#include <QCloseEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace pebbo {

// A top-level window of the preview tools that tells its owner before it closes.
class ToolWindow : public QWidget {
public:
    explicit ToolWindow(std::function<void()> willClose)
        : m_willClose(std::move(willClose))
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        if (m_willClose)
            m_willClose();
    }

private:
    std::function<void()> m_willClose;
};

} // namespace pebbo
