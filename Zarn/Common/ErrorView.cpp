/*
 * Lays out a symbol, two texts and a retry button in a vertically centred column, all of it in the
 * constructor. The state is only stored for the host to read and has no effect on what is built. A
 * press on the button goes straight to the action the host handed over; the view neither hides
 * itself nor changes afterwards.
 */
#include "ErrorView.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kErrorSymbolSize = 48;

// Makes a centred label in white at the given opacity. Wrapping is left off, so a caller with a
// long text must turn it on.
QLabel* textLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZarnUI::withOpacity(Qt::white, opacity));
    label->setPalette(palette);
    return label;
}

// A style sheet takes the alpha here as a whole number from 0 to 255, so an opacity of 0.2 becomes
// 51.
QString translucentWhite(qreal opacity) { return QStringLiteral("rgba(255, 255, 255, %1)").arg(qRound(opacity * 255)); }

}  // namespace

ErrorView::ErrorView(ErrorViewState state, std::function<void()> action, QWidget* parent)
    : QWidget(parent), state_(state), action_(std::move(action))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(0, 0, 0, 0);
    // Matched by the stretch after the button: both take an equal share of the spare height.
    layout->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("wifi.exclamationmark"), kErrorSymbolSize,
                                                   ZarnUI::withOpacity(Qt::white, 0.6), devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    // The texts have a layout of their own so that they stand 8 apart while the column's parts
    // stand 20 apart, and so that the side margins apply to them alone.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->setContentsMargins(16, 0, 16, 0);
    //: Heading of the placeholder shown when a list could not be loaded.
    title_ = textLabel(tr("Something went wrong"), ZarnUI::systemFont(18, QFont::Medium), 1.0, this);
    title_->setObjectName(QStringLiteral("title"));
    texts->addWidget(title_);
    message_ = textLabel(
        //: Explanation of the placeholder shown when a list could not be loaded.
        tr("Could not load data. Please check your internet connection and try again."), ZarnUI::systemFont(14), 0.6, this);
    message_->setObjectName(QStringLiteral("message"));
    // The explanation is a long sentence; unwrapped, it would force its full width on the view as
    // a minimum.
    message_->setWordWrap(true);
    texts->addWidget(message_);
    layout->addLayout(texts);

    //: The retry button of the placeholder shown when a list could not be loaded.
    button_ = new QPushButton(tr("Try again"), this);
    button_->setObjectName(QStringLiteral("retry"));
    button_->setFont(ZarnUI::systemFont(16, QFont::Medium));
    button_->setCursor(Qt::PointingHandCursor);
    // The colours fill in as background, border and pressed background. Pressing raises the
    // background from 0.2 to 0.3, the border's opacity.
    button_->setStyleSheet(QStringLiteral("QPushButton { color: white; padding: 12px 24px; border-radius: 20px;"
                                          " background: %1; border: 1px solid %2; }"
                                          "QPushButton:pressed { background: %3; }")
                               .arg(translucentWhite(0.2), translucentWhite(0.3), translucentWhite(0.3)));
    connect(button_, &QPushButton::clicked, this, [this] {
        // An empty action is allowed and makes the button do nothing; calling an empty
        // std::function would throw.
        if (action_) action_();
    });
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

}  // namespace Zarn

#include "moc_ErrorView.cpp"
