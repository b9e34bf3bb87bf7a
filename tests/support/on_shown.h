#pragma once
// Answering a modal dialog or a popup menu from inside the nested event loop that shows it.

#include <functional>
#include <utility>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace korvel::test {

// Runs `handle` once on the first visible modal widget or popup of type T, from inside the
// nested event loop that shows it. Watches from construction until that widget shows.
template <typename T>
class OnShown {
public:
    explicit OnShown(std::function<void(T*)> handle) : handle_(std::move(handle))
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (widget == nullptr) {
                widget = qobject_cast<T*>(QApplication::activePopupWidget());
            }
            if (widget == nullptr || !widget->isVisible()) {
                return;
            }
            timer_.stop();
            done_ = true;
            handle_(widget);
        });
        timer_.start(5);
    }
    OnShown(const OnShown&) = delete;
    OnShown& operator=(const OnShown&) = delete;

    bool done() const { return done_; }

private:
    std::function<void(T*)> handle_;
    QTimer timer_;
    bool done_ = false;
};

} // namespace korvel::test
