#pragma once
// Three round buttons in the colours of a window's close, minimise and zoom buttons, 12 px each,
// 8 px apart (52 by 12 in all), each calling its callback when clicked. Nothing in the program
// uses it yet; the window keeps the system's own buttons.

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class KTTrafficLightsView : public QWidget {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    explicit KTTrafficLightsView(QWidget* parent = nullptr);

    Callback onClose() const { return onClose_; }
    void setOnClose(Callback callback) { onClose_ = std::move(callback); }
    Callback onMinimize() const { return onMinimize_; }
    void setOnMinimize(Callback callback) { onMinimize_ = std::move(callback); }
    Callback onZoom() const { return onZoom_; }
    void setOnZoom(Callback callback) { onZoom_ = std::move(callback); }
    // Close, minimise, zoom, left to right.
    const QList<QAbstractButton*>& buttons() const { return buttons_; }

    // The buttons' actions; each calls its callback when one is set.
    void closeClicked();
    void minimizeClicked();
    void zoomClicked();

private:
    Callback onClose_;
    Callback onMinimize_;
    Callback onZoom_;
    QList<QAbstractButton*> buttons_;
};
