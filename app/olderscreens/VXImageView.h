#pragma once
// An image view of the older screens. The image is scaled to the view (proportionally and centred,
// or on both axes independently); a null image draws nothing.

#include <QImage>
#include <QWidget>

class VXImageView : public QWidget {
    Q_OBJECT

public:
    enum class Scaling { proportionallyUpOrDown, axesIndependently };

    explicit VXImageView(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    Scaling imageScaling() const { return scaling_; }
    void setImageScaling(Scaling scaling);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    Scaling scaling_ = Scaling::proportionallyUpOrDown;
};
