// The data layout's questions while adding, pasting and moving entries, asked with message
// boxes in the words of the layout windows.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "layout/data_layout.h"

namespace vantrel::app {

class CDialogQuestions : public layout::ILayoutQuestions {
public:
    explicit CDialogQuestions(QWidget* parent) : parent_(parent) {}
    bool ContinuePastCapacity() override;
    bool FolderExists(const std::string& name) override;
    layout::ReplaceAnswer Replace(const std::string& name, bool existingIsFolder, bool newIsFolder) override;
    layout::NotFoundAnswer NotFound(const std::string& path) override;
    void Skipped(const std::string& path, const std::string& reason) override;
    // Entries that could not go in; shown together once the add has ended.
    void ReportSkipped();

private:
    QPointer<QWidget> parent_;
    std::vector<std::string> skipped_;
};

}  // namespace vantrel::app
