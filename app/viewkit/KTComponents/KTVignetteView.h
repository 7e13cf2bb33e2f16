#pragma once
// The window's body: black with a soft dark-red glow from the top centre, a stronger red in the
// danger state. The glow is an ellipse about the top centre, 0.75 of the width across each way and
// 1.5 of the height deep (never shallower than 0.15 of the width); below it the view is black.

#include <QWidget>

class KTVignetteView : public QWidget {
    Q_OBJECT

public:
    explicit KTVignetteView(QWidget* parent = nullptr);

    bool isDanger() const { return isDanger_; }
    // Draws again only when the value changes.
    void setIsDanger(bool isDanger);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isDanger_ = false;
};
