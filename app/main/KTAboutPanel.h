#pragma once
// A second About panel for window layouts that hold one: its version field, once connected, shows
// "Version <version> (<build>)". Nothing in the program builds one today.

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <optional>

class KTAboutPanel : public QDialog {
    Q_OBJECT

public:
    explicit KTAboutPanel(QWidget* parent = nullptr);

    QLabel* versionTextField() const { return versionTextField_; }
    void setVersionTextField(QLabel* field) { versionTextField_ = field; }

    // Called once the panel's fields are connected: fills the version field.
    void awakeFromNib();

    // "Version 3.1 (57)"; the build empty when unknown ("Version 3.1 ()"); "Version" alone when the
    // version is unknown, never a made-up number.
    static QString versionText(const std::optional<QString>& version, const std::optional<QString>& build);

private:
    QPointer<QLabel> versionTextField_;
};
