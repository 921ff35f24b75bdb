/*
 * Runs the save and colour dialogs from the property values and writes the user's choice back into
 * them. Each command first fills an optional, from the seam's queued answer while the seam is
 * active and from a Qt dialog otherwise. Both then end alike: an empty optional is a cancel, which
 * throws or returns with the properties unchanged.
 */
#include "forms/CommonDialog.h"

#include "forms/DialogSeam.h"
#include "core/RuntimeError.h"

#include <QColorDialog>
#include <QFileDialog>

namespace forms {

QStringList CommonDialog::nameFilters() const
{
    const QStringList parts = Filter.split(u'|');
    QStringList filters;
    // Steps by pairs, so a last description without patterns is dropped: "Web|*.htm;*.html|CSV"
    // splits into three parts and yields only "Web (*.htm *.html)". An empty Filter yields no
    // entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters;
}

void CommonDialog::ShowSave()
{
    std::optional<QString> chosen;
    if (DialogSeam::active()) {
        chosen = DialogSeam::takeSaveAnswer({DialogSeam::DialogKind::Save, FilterIndex, FileName, Color, CancelError});
    } else {
        const QStringList filters = nameFilters();
        QFileDialog dialog(owner_);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters(filters);
        // An index outside the list, such as the initial 0, leaves the dialog's own first choice.
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FilterIndex - 1]);
        if (!FileName.isEmpty())
            dialog.selectFile(FileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().constFirst();
            // indexOf counts from 0 and gives -1 for no match, so adding 1 gives the index counted
            // from 1, or 0.
            FilterIndex = static_cast<std::int16_t>(filters.indexOf(dialog.selectedNameFilter()) + 1);
        }
    }
    if (!chosen) {
        if (CancelError)
            throw core::RuntimeError(core::ErrorNumber::DialogCancelled);
        return;
    }
    FileName = *chosen;
}

void CommonDialog::ShowColor()
{
    std::optional<ColorValue> chosen;
    if (DialogSeam::active()) {
        chosen = DialogSeam::takeColorAnswer({DialogSeam::DialogKind::Color, FilterIndex, FileName, Color, CancelError});
    } else {
        const QColor picked = QColorDialog::getColor(toQColor(Color), owner_);
        if (picked.isValid())
            chosen = fromQColor(picked);
    }
    if (!chosen) {
        if (CancelError)
            throw core::RuntimeError(core::ErrorNumber::DialogCancelled);
        return;
    }
    // Keeps the three colour bytes only: 0x12FF8000 is stored as 0xFF8000.
    Color = *chosen & 0xFFFFFF;
}

}  // namespace forms
