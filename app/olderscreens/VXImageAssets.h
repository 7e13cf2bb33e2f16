#pragma once
// The images of the older screens, drawn in code at twice the pixel density and kept once made:
// the button bezel, the panel background and the connection lights, each under the name the
// screens ask for. An unknown name gives a null image, which the screens treat as no image.

#include <QImage>
#include <QString>
#include <QStringList>

class VXImageAssets {
public:
    VXImageAssets() = delete;

    static QImage imageNamed(const QString& name);
    static QStringList imageNames();
};
