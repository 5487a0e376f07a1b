#pragma once

#include <QAbstractButton>

class QLabel;

namespace Zarn {

class CircularProgressIndicator;

// "Send code": a white capsule over the sheet's width. While the first step
// runs it shows a black spinner and "Loading...", sits on white at 0.6 and is
// disabled. Other screens use it with a title and margins of their own; a
// disabled capsule sits on white at 0.6 as well.
class LoginVerificationButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading WRITE setLoading NOTIFY isLoadingChanged)
public:
    static constexpr int kHeight = 56;

    explicit LoginVerificationButton(QWidget* parent = nullptr);
    LoginVerificationButton(QString title, const QMargins& margins, QWidget* parent = nullptr);

    bool isLoading() const { return isLoading_; }
    void setLoading(bool loading);
    static QString title(bool isLoading);
    // The fill's opacity.
    qreal fillOpacity() const { return isLoading_ || !isEnabled() ? 0.6 : 1.0; }
    bool showsProgress() const;

    QSize sizeHint() const override;

signals:
    void isLoadingChanged(bool loading);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect capsule() const;
    QString shownTitle() const;

    QString title_;
    bool isLoading_ = false;
    CircularProgressIndicator* progress_;
    QLabel* label_;
};

}  // namespace Zarn
