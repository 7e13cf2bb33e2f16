#pragma once
// The pointer handling that the kit's clickable views share (titled button, icon button, scan
// call-to-action): the pointer entering lights the view and shows the pointing hand, leaving
// restores the resting look and the arrow; a left press is accepted, so that its release comes back
// to this view, and a release inside the bounds is a click.

#include <QWidget>

class KTHoverView : public QWidget {
    Q_OBJECT

public:
    explicit KTHoverView(QWidget* parent = nullptr);

    bool isHovered() const { return isHovered_; }
    // Applies the look of the current state; called on every change of it.
    virtual void updateAppearance() = 0;
    // A press that does not come from the pointer (a screen reader's): a click, when the view takes
    // one now.
    void activate();

protected:
    // Whether the pointer entering lights the view now.
    virtual bool reactsToPointer() const { return true; }
    // A left press and its release inside the view. Called last: the receiver may rebuild what
    // holds the view, which is then deleted later, never under its own handler.
    virtual void clickedInside() = 0;
    void setHovered(bool hovered);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isHovered_ = false;
};
