// sway: a picture per output, set with `swaymsg output <name> bg <file> <mode>`.
// sway has no query for an output's background; it hands its outputs'
// backgrounds to the swaybg it starts, as arguments. The read-back looks for
// that swaybg (the newest one started inside this sway, known by its SWAYSOCK)
// and reads its arguments.
#include "DesktopSupport.h"
#include "DesktopBackends.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>

#include <chrono>
#include <optional>

namespace Platform {

namespace {

using namespace std::chrono_literals;

// sway 1.7 answers success for a background file it cannot reach and keeps
// the output's picture; sway 1.8 and later refuse the command with this
// reason. Either way nothing changed, which the read-back then reports.
bool refusesOnlyTheFile(const QString& refusal)
{
    return refusal.startsWith(QLatin1String("unable to access background file"));
}

// sway's scaling modes for a picture; "solid_color" shows none.
const QStringList kPictureModes{QStringLiteral("stretch"), QStringLiteral("fill"), QStringLiteral("fit"),
                                QStringLiteral("center"), QStringLiteral("tile")};

// sway starts the new swaybg a moment after it answers the command.
constexpr auto kReadBackTime = 3s;
constexpr auto kReadBackPoll = 20ms;

struct SwayOutput {
    QString name;
    QRect rect;  // on sway's layout
    bool active = false;
};

// A rectangle as X11 tools write it: "1920x1080+0+0".
QString geometryText(const QRect& rect)
{
    return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

struct SwayBackground {
    QString image;
    QString mode;
    QString color;
};

// swaybg's arguments by output ("*" for options before any output).
QHash<QString, SwayBackground> backgroundsFromArguments(const QStringList& arguments)
{
    QHash<QString, SwayBackground> backgrounds;
    QString output = QStringLiteral("*");
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& option = arguments[i];
        const QString& value = arguments[i + 1];
        if (option == QLatin1String("-o") || option == QLatin1String("--output"))
            output = value;
        else if (option == QLatin1String("-i") || option == QLatin1String("--image"))
            backgrounds[output].image = value;
        else if (option == QLatin1String("-m") || option == QLatin1String("--mode"))
            backgrounds[output].mode = value;
        else if (option == QLatin1String("-c") || option == QLatin1String("--color"))
            backgrounds[output].color = value;
        else
            continue;
        ++i;
    }
    return backgrounds;
}

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The arguments of the newest running swaybg whose sway listens on `socket`.
std::optional<QStringList> newestSwaybgArguments(const QString& socket)
{
    const QByteArray socketVariable = "SWAYSOCK=" + QFile::encodeName(socket);
    std::optional<QStringList> newest;
    qulonglong newestStart = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toULongLong(&numeric);
        if (!numeric) continue;
        const QString folder = QStringLiteral("/proc/") + entry;

        // "<pid> (<comm>) <state> ... <starttime, field 22> ..."
        const QByteArray stat = readProcFile(folder + QStringLiteral("/stat"));
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open || stat.mid(open + 1, close - open - 1) != "swaybg") continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 20 || fields[0] == "Z") continue;
        const qulonglong start = fields[19].toULongLong();
        if (newest && start < newestStart) continue;

        if (!readProcFile(folder + QStringLiteral("/environ")).split('\0').contains(socketVariable)) continue;
        QList<QByteArray> words = readProcFile(folder + QStringLiteral("/cmdline")).split('\0');
        if (!words.isEmpty() && words.back().isEmpty()) words.removeLast();
        if (words.isEmpty()) continue;
        QStringList arguments;
        for (const QByteArray& word : words) arguments.append(QFile::decodeName(word));
        newest = arguments;
        newestStart = start;
    }
    return newest;
}

// A file name as one word of a sway command whose text sway then passes
// through wordexp(3), which would run `$(...)`: every ASCII character but
// letters, digits and "/._+-" escaped with a backslash (for wordexp), all of
// it in double quotes (so that sway's own parser splits nothing inside).
QString swayFileWord(const QString& path)
{
    QString word = QStringLiteral("\"");
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f)
            throw DesktopBackendError(QStringLiteral("sway cannot be given a file name with control characters: %1").arg(path));
        const bool plain = u >= 0x80 || c.isLetterOrNumber() || QStringView(u"/._+-").contains(c);
        if (!plain) word += QLatin1Char('\\');
        word += c;
    }
    return word + QLatin1Char('"');
}

// An output's name as one word of a sway command (not expanded further).
QString swayOutputWord(const QString& name)
{
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            throw DesktopBackendError(QStringLiteral("sway cannot be given the output name %1").arg(name),
                                      QStringLiteral("sway cannot be given the output's name"));
    }
    return QLatin1Char('"') + name + QLatin1Char('"');
}

class SwayDesktopBackend final : public DesktopBackend {
public:
    explicit SwayDesktopBackend(QProcessEnvironment environment) : environment_(std::move(environment)) {}

    QString name() const override { return QStringLiteral("sway"); }
    Scope scope() const override { return Scope::perScreen; }

    QCoro::Task<DesktopPicture> currentPicture(DesktopScreen screen) override
    {
        const QString output = co_await outputShowing(screen);
        co_return pictureFrom(shownBackground(output));
    }

    QCoro::Task<> setPicture(DesktopScreen screen, QString filePath, DesktopPicture current) override
    {
        const QString path = requirePictureFile(filePath);
        if (screen.connector.isEmpty()) throw DesktopBackendError(QStringLiteral("The screen has no output name for sway"));
        socket();  // fails early without one
        const QString output = co_await outputShowing(screen);
        if (!current.options.contains(QStringLiteral("mode"))) current = pictureFrom(shownBackground(output));

        QString mode = current.options.value(QStringLiteral("mode")).toString();
        if (!kPictureModes.contains(mode)) mode = QStringLiteral("fill");
        QStringList command{QStringLiteral("-r"), QStringLiteral("--"), QStringLiteral("output"),
                            swayOutputWord(output), QStringLiteral("bg"), swayFileWord(path), mode};
        const QString color = current.options.value(QStringLiteral("color")).toString();
        if (!color.isEmpty()) command.append(color);

        const CommandResult result = co_await runDesktopCommand(QStringLiteral("swaymsg"), command, environment_);
        const QString refusal = refusalIn(result);
        const bool fileRefused = refusesOnlyTheFile(refusal);
        if (!refusal.isEmpty() && !fileRefused)
            throw DesktopBackendError(QStringLiteral("sway refused the picture: %1").arg(refusal));

        SwayBackground shown;
        const QDeadlineTimer deadline(fileRefused ? 0ms : kReadBackTime);
        for (;;) {
            shown = shownBackground(output);
            if (shown.image == path || deadline.hasExpired()) break;
            co_await QCoro::sleepFor(kReadBackPoll);
        }
        if (shown.image != path) throw pictureNotTaken(shown.image, current.filePath);
    }

private:
    // The output that shows `screen`: the one its connector names, else the
    // one active output at the screen's geometry (Qt on Xwayland names its
    // screens XWAYLAND0, XWAYLAND1...). sway keeps a background for any
    // output name, even one it does not have, and hands it to swaybg: only
    // an output it lists can show it.
    QCoro::Task<QString> outputShowing(DesktopScreen screen)
    {
        const QList<SwayOutput> outputs = co_await listOutputs();
        QStringList atGeometry;
        for (const SwayOutput& output : outputs) {
            if (output.name == screen.connector) co_return output.name;
            if (output.active && screen.geometry.isValid() && output.rect == screen.geometry) atGeometry.append(output.name);
        }
        if (atGeometry.size() == 1) co_return atGeometry.constFirst();
        atGeometry.sort();  // told in one order whatever sway's
        if (atGeometry.isEmpty() && !screen.geometry.isValid())
            throw DesktopBackendError(QStringLiteral("sway has no output named %1").arg(screen.connector),
                                      QStringLiteral("sway has no output of that name"));
        if (atGeometry.isEmpty())
            throw DesktopBackendError(QStringLiteral("sway has no output named %1, nor one at %2")
                                          .arg(screen.connector, geometryText(screen.geometry)),
                                      QStringLiteral("sway has no output of that name or place"));
        throw DesktopBackendError(QStringLiteral("sway has no output named %1, and several at %2 (%3)")
                                      .arg(screen.connector, geometryText(screen.geometry),
                                           atGeometry.join(QStringLiteral(", "))),
                                  QStringLiteral("sway has several outputs in the same place"));
    }

    QCoro::Task<QList<SwayOutput>> listOutputs()
    {
        const QStringList arguments{QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")};
        const CommandResult result = co_await runDesktopCommand(QStringLiteral("swaymsg"), arguments, environment_);
        const QJsonDocument answer = QJsonDocument::fromJson(result.standardOutput);
        if (result.exitCode != 0 || !answer.isArray())
            throw DesktopBackendError(
                QStringLiteral("sway's outputs cannot be read: %1").arg(firstErrorLine(result.standardError)));
        QList<SwayOutput> outputs;
        for (const QJsonValue& entry : answer.array()) {
            const QJsonObject rect = entry[QStringLiteral("rect")].toObject();
            SwayOutput output;
            output.name = entry[QStringLiteral("name")].toString();
            output.rect = QRect(rect[QStringLiteral("x")].toInt(), rect[QStringLiteral("y")].toInt(),
                                rect[QStringLiteral("width")].toInt(), rect[QStringLiteral("height")].toInt());
            output.active = entry[QStringLiteral("active")].toBool();
            outputs.append(output);
        }
        co_return outputs;
    }

    QString socket() const
    {
        const QString socket = environment_.value(QStringLiteral("SWAYSOCK"));
        if (socket.isEmpty()) throw DesktopBackendError(QStringLiteral("sway's socket is not known (SWAYSOCK is not set)"));
        return socket;
    }

    SwayBackground shownBackground(const QString& output) const
    {
        const std::optional<QStringList> arguments = newestSwaybgArguments(socket());
        if (!arguments) return {};
        const QHash<QString, SwayBackground> backgrounds = backgroundsFromArguments(*arguments);
        return backgrounds.value(output, backgrounds.value(QStringLiteral("*")));
    }

    static DesktopPicture pictureFrom(const SwayBackground& background)
    {
        DesktopPicture picture;
        picture.filePath = background.image;
        if (!background.mode.isEmpty()) picture.options.insert(QStringLiteral("mode"), background.mode);
        if (!background.color.isEmpty()) picture.options.insert(QStringLiteral("color"), background.color);
        return picture;
    }

    // swaymsg answers a command with [{"success": ..., "error": ...}, ...].
    static QString refusalIn(const CommandResult& result)
    {
        const QJsonDocument answer = QJsonDocument::fromJson(result.standardOutput);
        if (!answer.isArray() || answer.array().isEmpty()) {
            const QString said = firstErrorLine(result.standardError);
            return said.isEmpty() ? QStringLiteral("swaymsg ended with status %1").arg(result.exitCode) : said;
        }
        for (const QJsonValue& reply : answer.array()) {
            const QJsonObject object = reply.toObject();
            if (!object.value(QStringLiteral("success")).toBool())
                return object.value(QStringLiteral("error")).toString(QStringLiteral("no reason given"));
        }
        return {};
    }

    QProcessEnvironment environment_;
};

}  // namespace

std::unique_ptr<DesktopBackend> makeSwayBackend(const QProcessEnvironment& environment)
{
    return std::make_unique<SwayDesktopBackend>(environment);
}

}  // namespace Platform
