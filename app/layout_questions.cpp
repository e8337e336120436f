// Message boxes for the data layout's questions.
#include "app/layout_questions.h"

#include <QMessageBox>
#include <QPushButton>

namespace vantrel::app {

bool CDialogQuestions::ContinuePastCapacity() {
    QMessageBox box(QMessageBox::Warning, "Vantrel",
                    "The capacity of the disc has been exceeded.\n\nWould you like to continue adding the remaining "
                    "files and folders?",
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // No is the default, so pressing Enter stops at the disc's capacity rather than going on past
    // it.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool CDialogQuestions::FolderExists(const std::string& name) {
    QMessageBox box(QMessageBox::Warning, "Error Adding Folder",
                    QString("Cannot add the folder '%1'.  This folder already contains a folder with the same name.\n\n"
                            "Rename either the source or the existing folder and retry this operation.")
                        .arg(QString::fromStdString(name)),
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    // True only for OK. Cancel gives false, and so does Escape, which the box maps to its Cancel
    // button.
    return box.exec() == QMessageBox::Ok;
}

layout::ReplaceAnswer CDialogQuestions::Replace(const std::string& name, bool existingIsFolder, bool newIsFolder) {
    const QString n = QString::fromStdString(name);
    // The folder wording is used only when an existing folder would give way to a file. Every
    // other pairing uses the file wording, with %2 naming the new entry as "folder" or "one".
    const bool folderReplaced = existingIsFolder && !newIsFolder;
    QMessageBox box(QMessageBox::Question, folderReplaced ? "Confirm Folder Replace" : "Confirm File Replace",
                    folderReplaced ? QString("This folder already contains a folder called '%1'.\n\nWould you like to "
                                             "replace the existing folder and its contents:\n\nwith this file?")
                                         .arg(n)
                                   : QString("This folder already contains a file called '%1'.\n\nWould you like to "
                                             "replace the existing file:\n\nwith this %2?")
                                         .arg(n, newIsFolder ? "folder" : "one"),
                    QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    // A button with its own text needs its own YesRole button. The buttons are told apart below by
    // their pointers, not by the exec() result.
    QPushButton* all = box.addButton("Yes to &All", QMessageBox::YesRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == yes) return layout::ReplaceAnswer::kYes;
    if (box.clickedButton() == no) return layout::ReplaceAnswer::kNo;
    if (box.clickedButton() == all) return layout::ReplaceAnswer::kYesToAll;
    // Cancel, and closing the box in any other way, both end here.
    return layout::ReplaceAnswer::kCancel;
}

layout::NotFoundAnswer CDialogQuestions::NotFound(const std::string& path) {
    // No box is shown here. The missing path joins the skipped list and is always ignored, so the
    // add goes on.
    skipped_.push_back(path + ": cannot be found");
    return layout::NotFoundAnswer::kIgnore;
}

void CDialogQuestions::Skipped(const std::string& path, const std::string& reason) {
    skipped_.push_back(path + ": " + reason);
}

void CDialogQuestions::ReportSkipped() {
    // When nothing was skipped, no box is shown.
    if (skipped_.empty()) return;
    QString lines;
    for (const std::string& s : skipped_) lines += "\n" + QString::fromStdString(s);
    QMessageBox::warning(parent_, "Vantrel",
                         QString("%1 entries were not added to the layout:%2").arg(skipped_.size()).arg(lines));
    // Emptied so that the next add reports only its own skipped entries.
    skipped_.clear();
}

}  // namespace vantrel::app
