#pragma once
// Renders one view on the window background to PNG files at scale 1 and 2, so that a person can
// look at every component in every state.

#include <QDir>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class GalleryCanvas {
public:
    explicit GalleryCanvas(const QDir& output);

    // Places view on a fresh canvas (at size, else its size hint), lets prepare put it in a state
    // once it is laid out, and writes NAME@1x.png and NAME@2x.png. The canvas and view are deleted.
    void shoot(const QString& name, QWidget* view, QSize size = {}, const std::function<void()>& prepare = {});

    // Collects the scale-1 pictures shot until endSheet into one overview, "sheet-NAME.png", with
    // each picture captioned by its name, columns wide.
    void beginSheet(const QString& name, int columns);
    void endSheet();

    int written() const { return written_; }
    bool failed() const { return failed_; }

private:
    struct SheetEntry {
        QString name;
        QImage image;
    };

    void save(const QImage& image, const QString& fileName);

    QDir output_;
    QString sheetName_;
    int sheetColumns_ = 1;
    QList<SheetEntry> sheet_;
    int written_ = 0;
    bool failed_ = false;
};

// The pointer over a view, or pressing it, as the window system reports it (the view's canvas is shown).
namespace GalleryInput {
void hover(QWidget* view);
void press(QWidget* view);
}  // namespace GalleryInput
