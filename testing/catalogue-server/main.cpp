// zarn-catalogue-server --port PORT [--catalogue FILE] [--identity-issuer URL]
//                       [--favorites FILE [--import-favorites OLDFILE]] [--first-favorites]
//                       [--update-key FILE [--update-release VERSION=ARCHIVE]... [--update-notes DIR]
//                        [--update-tampered VERSION]]
// Serves the local catalogue on 127.0.0.1 until SIGINT or SIGTERM. The bearer
// tokens are checked with ZARN_PUBLIC_API_SECRET, the variable the application
// reads; the users' favourites take access tokens of the identity service at
// --identity-issuer (such as http://127.0.0.1:3001/oidc) for the resource
// ZARN_IDENTITY_RESOURCE. --favorites keeps them in FILE (SQLite) across runs;
// --import-favorites takes in the JSON file OLDFILE that earlier versions kept
// them in, once, and renames it aside. --first-favorites gives each user seen
// for the first time three of them.
// The update feed at /updates/feed.xml offers each --update-release's archive
// as that version, signed with the Ed25519 private key of --update-key (PEM),
// with the release notes of DIR/VERSION.md when --update-notes names a folder
// that has them. --update-tampered serves that version's archive with a byte
// changed after it was signed, as an attacker on the way would.
#include "CatalogueServer.h"
#include "LocalFavorites.h"
#include "LocalRelease.h"
#include "ReleaseSigningKey.h"

#include "Platform/BuildSettings.h"
#include "Platform/UnixSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <optional>
#include <stdexcept>

int main(int argc, char** argv)
{
    // Caught from the start: a test may stop the server as soon as it has started it.
    Platform::TerminationSignals::catchSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarn-catalogue-server"));
    auto* termination = Platform::TerminationSignals::install();
    if (!termination) {
        std::fprintf(stderr, "zarn-catalogue-server: cannot catch SIGINT and SIGTERM\n");
        return 1;
    }
    QObject::connect(termination, &Platform::TerminationSignals::terminationRequested, &app, [] { QCoreApplication::quit(); });

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local wallpaper catalogue for tests and local runs."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption catalogueOption(QStringLiteral("catalogue"), QStringLiteral("Catalogue JSON file to serve."),
                                             QStringLiteral("FILE"), ZarnTesting::Catalogue::builtInPath());
    const QCommandLineOption identityOption(QStringLiteral("identity-issuer"),
                                            QStringLiteral("Issuer of the user access tokens the favourites take."),
                                            QStringLiteral("URL"));
    const QCommandLineOption favoritesOption(QStringLiteral("favorites"),
                                             QStringLiteral("Database that keeps the users' favourites across runs."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption importFavoritesOption(
        QStringLiteral("import-favorites"),
        QStringLiteral("Favourites file of earlier versions, taken into the database once and renamed aside."),
        QStringLiteral("OLDFILE"));
    const QCommandLineOption firstFavoritesOption(
        QStringLiteral("first-favorites"), QStringLiteral("Give each user seen for the first time three favourites."));
    const QCommandLineOption updateKeyOption(QStringLiteral("update-key"),
                                             QStringLiteral("Ed25519 private key (PEM) that signs the update feed's releases."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption updateReleaseOption(QStringLiteral("update-release"),
                                                 QStringLiteral("A release archive the update feed offers as VERSION."),
                                                 QStringLiteral("VERSION=ARCHIVE"));
    const QCommandLineOption updateNotesOption(QStringLiteral("update-notes"),
                                               QStringLiteral("Folder of the releases' notes, VERSION.md."),
                                               QStringLiteral("DIR"));
    const QCommandLineOption updateTamperedOption(
        QStringLiteral("update-tampered"), QStringLiteral("Serve VERSION's archive changed after it was signed."),
        QStringLiteral("VERSION"));
    parser.addOption(updateTamperedOption);
    parser.addOption(updateKeyOption);
    parser.addOption(updateReleaseOption);
    parser.addOption(updateNotesOption);
    parser.addOption(favoritesOption);
    parser.addOption(importFavoritesOption);
    parser.addOption(firstFavoritesOption);
    parser.addOption(portOption);
    parser.addOption(catalogueOption);
    parser.addOption(identityOption);
    parser.process(app);

    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    if (!portIsNumber || port > 65535) {
        std::fprintf(stderr, "zarn-catalogue-server: --port needs a number from 0 to 65535\n");
        return 2;
    }
    const QByteArray secret = Platform::BuildSettings::publicAPISecret().toUtf8();
    if (secret.isEmpty()) {
        std::fprintf(stderr, "zarn-catalogue-server: set ZARN_PUBLIC_API_SECRET to the secret the tokens are signed with\n");
        return 2;
    }

    if (parser.isSet(importFavoritesOption) && !parser.isSet(favoritesOption)) {
        std::fprintf(stderr, "zarn-catalogue-server: --import-favorites needs the --favorites database to take them into\n");
        return 2;
    }

    try {
        // Before the server, whose routes write to it until the end.
        std::optional<ZarnTesting::LocalFavoriteStore> favorites;
        if (parser.isSet(favoritesOption)) {
            favorites.emplace(parser.value(favoritesOption));
            if (parser.isSet(importFavoritesOption)) favorites->importFavoriteFile(parser.value(importFavoritesOption));
        }
        ZarnTesting::CatalogueServer server(secret, parser.value(catalogueOption));
        if (parser.isSet(identityOption))
            server.useIdentityService(QUrl(parser.value(identityOption)), Platform::BuildSettings::identityResource());
        if (favorites) ZarnTesting::keepFavoritesIn(server, *favorites);
        if (parser.isSet(firstFavoritesOption)) ZarnTesting::welcomeWithFirstFavorites(server);
        if (parser.isSet(updateReleaseOption) && !parser.isSet(updateKeyOption)) {
            std::fprintf(stderr, "zarn-catalogue-server: --update-release needs the --update-key that signs it\n");
            return 2;
        }
        if (parser.isSet(updateKeyOption)) {
            const auto key = ZarnTesting::ReleaseSigningKey::fromPemFile(parser.value(updateKeyOption));
            for (const QString& release : parser.values(updateReleaseOption)) {
                const qsizetype separator = release.indexOf(QLatin1Char('='));
                if (separator <= 0) {
                    std::fprintf(stderr, "zarn-catalogue-server: --update-release needs VERSION=ARCHIVE, not %s\n", qPrintable(release));
                    return 2;
                }
                const QString version = release.left(separator);
                QFile notes(QDir(parser.value(updateNotesOption)).filePath(version + QStringLiteral(".md")));
                const QString releaseNotes = parser.isSet(updateNotesOption) && notes.open(QIODevice::ReadOnly)
                                                 ? QString::fromUtf8(notes.readAll())
                                                 : QStringLiteral("A release offered by the local catalogue.");
                auto signedRelease = ZarnTesting::signedLocalRelease(release.mid(separator + 1), version, releaseNotes, key);
                if (parser.values(updateTamperedOption).contains(version)) {
                    char& middle = signedRelease.archive[signedRelease.archive.size() / 2];
                    middle = char(middle ^ 0x01);
                }
                ZarnTesting::addLocalRelease(server.updateReleases(), std::move(signedRelease));
            }
        }
        const QUrl url = server.start(static_cast<quint16>(port));
        std::printf("%s\n", qPrintable(url.toString()));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarn-catalogue-server: %s\n", e.what());
        return 1;
    }
}
