// Saving a layout window's project file.
#include "app/project_save.h"

#include <QMessageBox>
#include <fstream>

namespace vantrel::app {

// The trunc flag empties an existing file first, so a shorter project leaves none of the old bytes
// behind.
bool WriteProjectFile(QWidget* parent, const QString& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close() flushes, so testing the stream after it catches a failed open, write or flush alike;
    // each leads to the message box and false.
    if (out) return true;
    QMessageBox::warning(parent, "Vantrel",
                         QString("The project could not be saved to %1. Check the folder exists and can be "
                                 "written, then save again.")
                             .arg(path));
    return false;
}

}  // namespace vantrel::app
