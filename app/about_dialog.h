// The About dialog: the program's picture and version, OK and "&System Info...", and the
// context menu that switches the event log on or off for the next start.
#pragma once

#include <QDialog>
#include <QString>

#include "frame/app_settings.h"

namespace vantrel::app {

class CAboutDialog : public QDialog {
public:
    CAboutDialog(engine::CAppSettings& settings, QWidget* parent = nullptr);

    // The steps of "Enable logging..." once the log file is chosen: the folder is offered for
    // creation when missing, then the change is confirmed. True when logging was switched on.
    bool EnableLoggingTo(const QString& path);
    void DisableLogging();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ChooseLogFile();
    void ShowSystemInfo();

    engine::CAppSettings& settings_;
};

// The About box's picture, drawn here: a recordable disc over the product name.
class CAboutPicture : public QWidget {
public:
    explicit CAboutPicture(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantrel::app
