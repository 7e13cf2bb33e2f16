#pragma once
// The root view of a connected screen and a drop target for files: a drag that carries local file
// URLs is taken, and on the drop the files whose extension the screen's client accepts (any of its
// accepted file types, compared in lower case) are handed to the drag delegate. A drop with none
// of them is refused.

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>

class QMimeData;
class VXClient;
class VXConnectedScreenView;

class VXConnectedViewDelegate {
public:
    virtual ~VXConnectedViewDelegate() = default;
    virtual void didChangeDragState(VXConnectedScreenView* view, bool isReceivingDrag) = 0;
    virtual void didReceiveURLS(VXConnectedScreenView* view, const QList<QUrl>& urls) = 0;
};

class VXConnectedScreenView : public QWidget {
    Q_OBJECT

public:
    explicit VXConnectedScreenView(QWidget* parent = nullptr);

    bool isReceivingDrag() const { return isReceivingDrag_; }
    // Tells the drag delegate every time, changed or not.
    void setIsReceivingDrag(bool receiving);
    std::shared_ptr<VXClient> client() const { return client_.lock(); }
    void setClient(const std::shared_ptr<VXClient>& client) { client_ = client; }
    std::weak_ptr<VXConnectedViewDelegate> dragDelegate() const { return dragDelegate_; }
    void setDragDelegate(std::weak_ptr<VXConnectedViewDelegate> delegate) { dragDelegate_ = std::move(delegate); }

    // The steps of a drag, as the window system's drag events run them.
    bool shouldAllowDrag(const QMimeData* data) const;
    // The drag operations offered: all while receiving, none otherwise.
    Qt::DropActions draggingEntered(const QMimeData* data);
    void draggingExited();
    bool prepareForDragOperation(const QMimeData* data) const;
    bool performDragOperation(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isReceivingDrag_ = false;
    std::weak_ptr<VXClient> client_;
    std::weak_ptr<VXConnectedViewDelegate> dragDelegate_;
};
