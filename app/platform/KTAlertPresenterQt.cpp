/*
 * Shows each alert as a self-deleting QMessageBox opened with open(), which returns at once. The
 * chosen button's index reaches the completion through the box's finished signal. The completion
 * is held in a shared_ptr so that the connected lambda and its copies all share the one callable.
 */
#include "KTAlertPresenterQt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

KTAlertPresenterQt::KTAlertPresenterQt(std::function<QWidget*()> window) : window_(std::move(window)) {}

void KTAlertPresenterQt::presentAlert(const KTAlert& alert, Completion completion)
{
    QWidget* parent = window_ ? window_() : nullptr;
    // WA_DeleteOnClose frees the box when it closes, which also turns lastBox_ to null.
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::NoIcon);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    // Alert texts come from clients and files too: never read as markup.
    box->setTextFormat(Qt::PlainText);

    // An alert with no buttons gets a single OK, so buttons.first() and buttons.last() below
    // always have a button.
    QStringList titles = alert.buttons;
    if (titles.isEmpty())
        titles << QCoreApplication::translate("Velmora", "OK");
    QList<QPushButton*> buttons;
    for (const QString& title : titles)
        buttons << box->addButton(title, QMessageBox::AcceptRole);
    box->setDefaultButton(buttons.first());
    box->setEscapeButton(buttons.last());

    // Called once: finished() comes once per box, and the box then deletes itself.
    auto answer = std::make_shared<Completion>(std::move(completion));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer](int) {
        // A box closed without a clicked button gives index -1, which becomes the last button.
        // With three buttons that is 2.
        const int index = static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
        if (*answer)
            (*answer)(index < 0 ? static_cast<int>(buttons.size()) - 1 : index);
    });
    // With no parent window, application modality blocks input to the whole program.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    lastBox_ = box;
    box->open();
}
