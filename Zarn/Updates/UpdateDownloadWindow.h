#pragma once

#include "UpdateWindow.h"

class QProgressBar;

namespace Zarn {

// The archive being fetched: bytes of total over a bar, and Cancel (also a
// closed window). Then, once the archive is verified, it is unpacked: the
// bar becomes indeterminate and the line beneath says so. Without a cancel
// (preparing shown on its own) there is no Cancel and closing only hides the
// window.
class UpdateDownloadWindow : public UpdateWindow {
    Q_OBJECT
public:
    UpdateDownloadWindow(qint64 expectedBytes, std::function<void()> cancel, QWidget* parent = nullptr);

    void setProgress(qint64 receivedBytes, qint64 expectedBytes);
    void showPreparing();

private:
    QProgressBar* bar_;
    QLabel* progress_;
};

}  // namespace Zarn
