#include "VXBaseViewController.h"

VXBaseViewController::VXBaseViewController(QString nibName)
    : nibName_(std::move(nibName)), context_(std::make_unique<QObject>())
{
}

VXBaseViewController::~VXBaseViewController()
{
    // Connections and timers first, so nothing reaches this controller while its view goes.
    context_.reset();
    if (view_) {
        // Later, not now: the view may be in the middle of handling an event that led here.
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
}

QWidget* VXBaseViewController::view()
{
    if (!loaded_) {
        loaded_ = true;
        view_ = loadView();
        awakeFromNib();
        viewDidLoad();
    }
    return view_;
}
