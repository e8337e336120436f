// Saving a layout window's project file: the bytes written whole, or a message box that says
// the project was not saved and what to check.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace vantrel::app {

bool WriteProjectFile(QWidget* parent, const QString& path, const std::vector<uint8_t>& bytes);

}  // namespace vantrel::app
