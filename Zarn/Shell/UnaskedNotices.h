#pragma once

#include <QDBusConnection>
#include <QObject>

namespace Zarn {

// What the user must learn though no window may be open, told as a desktop
// notification: a sign-in that ended without the user asking (the identity
// service refused it), each time, and settings that cannot be saved, once a
// run. Main thread.
class UnaskedNotices : public QObject {
    Q_OBJECT
public:
    explicit UnaskedNotices(QDBusConnection bus, QObject* parent = nullptr);
    ~UnaskedNotices() override;

private:
    void tellSignInEnded();
    void tellSettingsUnsaved();

    QDBusConnection bus_;
    bool toldSettingsUnsaved_ = false;
};

}  // namespace Zarn
