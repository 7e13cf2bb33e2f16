#pragma once
// The base of every controller of the older screens. Each controller builds its view, in code, from
// the interface named after it (nibName) the first time the view is asked for: the interface's
// widgets are made and its outlets set (loadView), the controller's awakeFromNib runs, then
// viewDidLoad. The view belongs to the controller: it goes away with it, detached from wherever it
// was shown.
//
// Controllers are shared (std::make_shared): the screens hold one another strongly or weakly as
// their fields say, and deferred work holds them weakly. context() is the receiver of the
// controller's signal connections and timers, so none of them outlives it.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class VXBaseViewController : public std::enable_shared_from_this<VXBaseViewController> {
public:
    explicit VXBaseViewController(QString nibName);
    virtual ~VXBaseViewController();
    VXBaseViewController(const VXBaseViewController&) = delete;
    VXBaseViewController& operator=(const VXBaseViewController&) = delete;

    const QString& nibName() const { return nibName_; }

    // Builds the view on first use; null once the view was destroyed by another owner.
    QWidget* view();
    bool isViewLoaded() const { return loaded_; }

    // The view-loaded hook: runs once, right after the interface was built.
    virtual void viewDidLoad() {}

    QObject* context() const { return context_.get(); }

    // A weak reference to this controller as its own class (for deferred work).
    template <typename T>
    std::weak_ptr<T> weakSelf(T* self)
    {
        return std::static_pointer_cast<T>(self->shared_from_this());
    }

protected:
    // Builds the interface named by nibName() and sets the outlets; returns its root view.
    virtual QWidget* loadView() = 0;
    // Runs when the interface is built, before viewDidLoad: the interface's texts and skin.
    virtual void awakeFromNib() {}

private:
    QString nibName_;
    QPointer<QWidget> view_;
    bool loaded_ = false;
    std::unique_ptr<QObject> context_;
};
