/*
 * Implements the drop target by routing Qt's drag events through the step methods. The enter step
 * decides whether the drag is taken, move events follow that decision, and the drop filters the
 * files and delivers them. isReceivingDrag_ is the state shared by the steps: it is set on enter
 * and cleared on leave and at the start of each drop, and every change is reported to the drag
 * delegate. The filtering needs the client, held weakly, and its accepted file types.
 */
#include "VXConnectedScreenView.h"

#include "VelmoraCoreMac/KTFileType.h"
#include "VelmoraCoreMac/VXClient.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>

namespace {

// Only local file URLs count, so remote URLs in the same drag are left out; a null or URL-less
// payload gives an empty list.
QList<QUrl> fileURLs(const QMimeData* data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files << url;
    }
    return files;
}

}  // namespace

VXConnectedScreenView::VXConnectedScreenView(QWidget* parent) : QWidget(parent) {}

void VXConnectedScreenView::setIsReceivingDrag(bool receiving)
{
    isReceivingDrag_ = receiving;
    if (const auto delegate = dragDelegate_.lock())
        delegate->didChangeDragState(this, receiving);
}

bool VXConnectedScreenView::shouldAllowDrag(const QMimeData* data) const
{
    return !fileURLs(data).isEmpty();
}

Qt::DropActions VXConnectedScreenView::draggingEntered(const QMimeData* data)
{
    setIsReceivingDrag(shouldAllowDrag(data));
    // Offering all of copy, move and link lets any action the source proposes match.
    return isReceivingDrag_ ? Qt::DropActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) : Qt::DropActions();
}

void VXConnectedScreenView::draggingExited()
{
    setIsReceivingDrag(false);
}

bool VXConnectedScreenView::prepareForDragOperation(const QMimeData* data) const
{
    return shouldAllowDrag(data);
}

bool VXConnectedScreenView::performDragOperation(const QMimeData* data)
{
    // Cleared first, so the delegate hears that the drag has ended even when the drop is then
    // refused.
    setIsReceivingDrag(false);
    const std::shared_ptr<VXClient> screenClient = client_.lock();
    // A client without accepted file types accepts nothing.
    QList<QString> extensions;
    if (screenClient && screenClient->acceptedFileTypes()) {
        for (const std::shared_ptr<KTFileType>& type : *screenClient->acceptedFileTypes()) {
            if (type)
                extensions << type->fileExtension().toLower();
        }
    }
    QList<QUrl> kept;
    const QList<QUrl> urls = fileURLs(data);
    for (const QUrl& url : urls) {
        // The suffix is the text after the last dot, compared in lower case, e.g. "Take.Tar.MID"
        // gives "mid" and is kept when any accepted type's extension is "mid" or "MID".
        if (extensions.contains(QFileInfo(url.toLocalFile()).suffix().toLower()))
            kept << url;
    }
    // With no matching file, or no client at all, the delegate is not called and the drop is
    // refused.
    if (kept.isEmpty())
        return false;
    if (const auto delegate = dragDelegate_.lock())
        delegate->didReceiveURLS(this, kept);
    return true;
}

void VXConnectedScreenView::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropActions offered = draggingEntered(event->mimeData());
    // Accepts the proposed action when it is among those offered, otherwise accepts with one of
    // the other offered actions, and ignores the drag when nothing is offered.
    if (offered & event->proposedAction())
        event->acceptProposedAction();
    else if (offered)
        event->accept();
    else
        event->ignore();
}

void VXConnectedScreenView::dragMoveEvent(QDragMoveEvent* event)
{
    // Move events reuse the decision made on enter instead of reading the data again.
    if (isReceivingDrag_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void VXConnectedScreenView::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    QWidget::dragLeaveEvent(event);
}

void VXConnectedScreenView::dropEvent(QDropEvent* event)
{
    // prepare checks again that local files are present, and perform filters them by type; either
    // one returning false ignores the event, so the source sees no drop.
    if (!prepareForDragOperation(event->mimeData()) || !performDragOperation(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}
