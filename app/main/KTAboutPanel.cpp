/*
 * Formats the panel's version text and puts it into the version field once that field is
 * connected.
 */
#include "KTAboutPanel.h"

#include "VelmoraCoreMac/KTAdditions.h"

KTAboutPanel::KTAboutPanel(QWidget* parent) : QDialog(parent) {}

QString KTAboutPanel::versionText(const std::optional<QString>& version, const std::optional<QString>& build)
{
    // An empty version counts as unknown, and the build is not shown.
    if (!version || version->isEmpty())
        return QStringLiteral("Version");
    return QStringLiteral("Version ") + *version + QStringLiteral(" (") + build.value_or(QString()) + QLatin1Char(')');
}

void KTAboutPanel::awakeFromNib()
{
    // A field never set, or a label already destroyed, leaves nothing to fill.
    if (versionTextField_)
        versionTextField_->setText(versionText(KTAdditions::versionNumber(), KTAdditions::buildNumber()));
}
