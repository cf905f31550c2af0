/*
 * Builds a modal QFileDialog from the caller's settings, runs it, and writes the chosen folder and
 * file type back into those settings; a cancel returns before either is changed.
 */
#include "widgets/FileSaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace vadaru {

namespace {

// "Alles (*)": a mask of "*.*" means every file, also those without a dot.
QString nameFilter(const FileType& type)
{
    QStringList masks = type.mask.split(u';', Qt::SkipEmptyParts);
    for (QString& m : masks)
        if (m == u"*.*")
            m = QStringLiteral("*");
    return QStringLiteral("%1 (%2)").arg(type.name, masks.join(u' '));
}

} // namespace

std::optional<QString> askSaveFileName(QWidget* parent, TFileSaveDialog& dialog)
{
    QStringList filters;
    for (const FileType& t : dialog.fileTypes)
        filters << nameFilter(t);

    QFileDialog box(parent, dialog.title);
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.setNameFilters(filters);
    // FilterIndex counts from 1 and the list from 0, so 2 selects filters[1]; 0 or an index past
    // the end selects nothing here.
    if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
        box.selectNameFilter(filters[dialog.FilterIndex - 1]);
    box.setDefaultSuffix(dialog.DefaultExt);
    box.setLabelText(QFileDialog::Accept, dialog.okCaption);
    if (!dialog.InitialDir.isEmpty())
        box.setDirectory(dialog.InitialDir);
    box.setOption(QFileDialog::DontConfirmOverwrite, !dialog.confirmOverwrite);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return std::nullopt;
    dialog.InitialDir = QFileInfo(box.selectedFiles().constFirst()).absolutePath();
    // The picked type is found again by its filter text, so of two identical entries the first
    // one's index is stored; without a match FilterIndex keeps its value.
    const qsizetype picked = filters.indexOf(box.selectedNameFilter());
    if (picked >= 0)
        dialog.FilterIndex = static_cast<int>(picked) + 1;
    return box.selectedFiles().constFirst();
}

} // namespace vadaru
