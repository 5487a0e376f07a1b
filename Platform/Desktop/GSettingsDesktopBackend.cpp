// GNOME and its family, Cinnamon and MATE: one picture for all monitors in a
// GSettings schema, written and read back with the `gsettings` tool. Every
// `gsettings` runs as its own process, so a read-back sees what reached the
// settings database, not what a writer still holds in memory (without a
// session bus `gsettings set` exits 0 and the value is lost).
#include "DesktopSupport.h"
#include "DesktopBackends.h"

#include <QHash>
#include <QUrl>

#include <optional>

namespace Platform {

namespace {

struct GSettingsDesktop {
    QString name;
    QString schema;
    QStringList pictureKeys;  // all set to the picture, those the schema has; the first is the one shown
    bool keysHoldUris = true;  // file:// URIs, else plain paths
    QStringList optionKeys;    // reported with the picture, never written
};

// `text` as a GVariant text-format string, which `gsettings set` parses.
QString gvariantString(const QString& text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            literal += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            literal += c;
    }
    return literal + QLatin1Char('\'');
}

// A string as `gsettings` prints it (GVariant text format, either quote);
// nothing when `literal` is not a string.
std::optional<QString> parseGVariantString(QStringView literal)
{
    if (literal.size() < 2) return std::nullopt;
    const QChar quote = literal.front();
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || literal.back() != quote) return std::nullopt;

    QString text;
    const QStringView body = literal.mid(1, literal.size() - 2);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == quote) return std::nullopt;
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        const char escape = body[i].toLatin1();
        switch (escape) {
        case 'a': text += QLatin1Char('\a'); break;
        case 'b': text += QLatin1Char('\b'); break;
        case 'f': text += QLatin1Char('\f'); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'v': text += QLatin1Char('\v'); break;
        case 'u':
        case 'U': {
            const qsizetype digits = escape == 'u' ? 4 : 8;
            if (i + digits >= body.size()) return std::nullopt;
            bool ok = false;
            const uint code = body.mid(i + 1, digits).toUInt(&ok, 16);
            if (!ok || code > 0x10ffff) return std::nullopt;
            const char32_t codePoint = code;
            text += QString::fromUcs4(&codePoint, 1);
            i += digits;
            break;
        }
        default: text += body[i]; break;  // \\, \', \" and any other escaped character stand for themselves
        }
    }
    return text;
}

// An option's printed value as a value: text, truth value, number, else the printed form.
QVariant optionValue(const QString& printed)
{
    if (const auto text = parseGVariantString(printed)) return *text;
    if (printed == QLatin1String("true")) return true;
    if (printed == QLatin1String("false")) return false;
    bool ok = false;
    const qlonglong number = printed.toLongLong(&ok);
    if (ok) return number;
    return printed;
}

class GSettingsDesktopBackend final : public DesktopBackend {
public:
    GSettingsDesktopBackend(GSettingsDesktop desktop, QProcessEnvironment environment)
        : desktop_(std::move(desktop)), environment_(std::move(environment))
    {
    }

    QString name() const override { return desktop_.name; }
    Scope scope() const override { return Scope::allScreens; }

    QCoro::Task<DesktopPicture> currentPicture(DesktopScreen) override
    {
        const QHash<QString, QString> values = co_await readSchema();
        DesktopPicture picture;
        picture.filePath = shownPath(values);
        for (const QString& key : desktop_.optionKeys)
            if (values.contains(key)) picture.options.insert(key, optionValue(values.value(key)));
        co_return picture;
    }

    QCoro::Task<> setPicture(DesktopScreen, QString filePath, DesktopPicture current) override
    {
        const QString path = requirePictureFile(filePath);
        if (presentPictureKeys_.isEmpty()) co_await readSchema();
        const QStringList keys = presentPictureKeys_;
        if (keys.isEmpty())
            throw DesktopBackendError(
                QStringLiteral("The desktop's settings (%1) have no picture key").arg(desktop_.schema));

        const QString value = desktop_.keysHoldUris ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) : path;
        QString complaint;
        for (const QString& key : keys) {
            const QStringList arguments{QStringLiteral("set"), desktop_.schema, key, gvariantString(value)};
            const CommandResult result = co_await runDesktopCommand(QStringLiteral("gsettings"), arguments, environment_);
            if (result.exitCode != 0)
                throw DesktopBackendError(QStringLiteral("The desktop's setting %1 %2 could not be changed: %3")
                                              .arg(desktop_.schema, key, firstErrorLine(result.standardError)));
            if (complaint.isEmpty()) complaint = firstErrorLine(result.standardError);
        }

        const QHash<QString, QString> values = co_await readSchema();
        for (const QString& key : keys) {
            const QString stored = parseGVariantString(values.value(key)).value_or(values.value(key));
            const QString shown = localPath(stored);
            if (shown != path) throw pictureNotTaken(shown.isEmpty() ? stored : shown, current.filePath, complaint);
        }
    }

private:
    // Every key of the schema with its printed value, in one run.
    QCoro::Task<QHash<QString, QString>> readSchema()
    {
        const QStringList arguments{QStringLiteral("list-recursively"), desktop_.schema};
        const CommandResult result = co_await runDesktopCommand(QStringLiteral("gsettings"), arguments, environment_);
        if (result.exitCode != 0)
            throw DesktopBackendError(QStringLiteral("The desktop's settings (%1) cannot be read: %2")
                                          .arg(desktop_.schema, firstErrorLine(result.standardError)));

        // Lines of "<schema> <key> <value>"; values print on one line.
        QHash<QString, QString> values;
        const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const qsizetype keyStart = line.indexOf(QLatin1Char(' '));
            const qsizetype valueStart = keyStart < 0 ? -1 : line.indexOf(QLatin1Char(' '), keyStart + 1);
            if (valueStart < 0 || line.left(keyStart) != desktop_.schema) continue;
            values.insert(line.mid(keyStart + 1, valueStart - keyStart - 1), line.mid(valueStart + 1));
        }
        presentPictureKeys_.clear();
        for (const QString& key : desktop_.pictureKeys)
            if (values.contains(key)) presentPictureKeys_.append(key);
        co_return values;
    }

    QString localPath(const QString& stored) const
    {
        if (!desktop_.keysHoldUris) return stored;
        const QUrl url(stored);
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }

    QString shownPath(const QHash<QString, QString>& values) const
    {
        if (presentPictureKeys_.isEmpty()) return {};
        const QString printed = values.value(presentPictureKeys_.first());
        return localPath(parseGVariantString(printed).value_or(QString()));
    }

    GSettingsDesktop desktop_;
    QProcessEnvironment environment_;
    QStringList presentPictureKeys_;  // as the last read found them
};

// The options these desktops keep beside the picture.
const QStringList kBackgroundOptions{QStringLiteral("picture-options"), QStringLiteral("picture-opacity"),
                                     QStringLiteral("primary-color"), QStringLiteral("secondary-color"),
                                     QStringLiteral("color-shading-type")};

}  // namespace

std::unique_ptr<DesktopBackend> makeGnomeBackend(const QProcessEnvironment& environment)
{
    // Older schemas lack picture-uri-dark; then only picture-uri is set.
    return std::make_unique<GSettingsDesktopBackend>(
        GSettingsDesktop{QStringLiteral("GNOME"), QStringLiteral("org.gnome.desktop.background"),
                         {QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark")}, true, kBackgroundOptions},
        environment);
}

std::unique_ptr<DesktopBackend> makeCinnamonBackend(const QProcessEnvironment& environment)
{
    return std::make_unique<GSettingsDesktopBackend>(
        GSettingsDesktop{QStringLiteral("Cinnamon"), QStringLiteral("org.cinnamon.desktop.background"),
                         {QStringLiteral("picture-uri")}, true, kBackgroundOptions},
        environment);
}

std::unique_ptr<DesktopBackend> makeMateBackend(const QProcessEnvironment& environment)
{
    return std::make_unique<GSettingsDesktopBackend>(
        GSettingsDesktop{QStringLiteral("MATE"), QStringLiteral("org.mate.background"),
                         {QStringLiteral("picture-filename")}, false, kBackgroundOptions},
        environment);
}

}  // namespace Platform
