/*
 * Asks for a save path with a self-deleting QFileDialog opened with open(), so the call returns at
 * once. The finished signal passes the first selected path to the completion when the dialog is
 * accepted, and nullopt otherwise.
 */
#include "KTFileSaveChooserQt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <memory>

KTFileSaveChooserQt::KTFileSaveChooserQt(std::function<QWidget*()> window) : window_(std::move(window)) {}

void KTFileSaveChooserQt::chooseSaveLocation(const QString& suggestedFileName, Completion completion)
{
    QWidget* parent = window_ ? window_() : nullptr;
    auto* dialog = new QFileDialog(parent, QCoreApplication::translate("Velmora", "Save File"));
    // The dialog deletes itself on close, and lastDialog_ then reads null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Without a known Documents folder, the dialog keeps its default directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        dialog->setDirectory(documents);
    // The framework reduced the name to a plain base name already.
    dialog->selectFile(suggestedFileName);

    // Shared so that every copy of the lambda calls the same completion.
    auto answer = std::make_shared<Completion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        std::optional<QString> path;
        // A rejected dialog, or an accepted one with nothing selected, reports nullopt.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().first();
        if (*answer)
            (*answer)(path);
    });
    // With no parent window, application modality blocks the whole program.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    lastDialog_ = dialog;
    dialog->open();
}
